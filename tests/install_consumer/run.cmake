# Installs the built project into a scratch prefix, then configures, builds and runs a consumer
# of the installed package.
file(REMOVE_RECURSE "${WORK_DIR}")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput
                  ERROR_VARIABLE lOutput)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${lOutput}")
  endif()
endfunction()
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer")
if(NOT EXISTS "${WORK_DIR}/prefix/lib/udev/rules.d/70-ostrel-nxt.rules")
  message(FATAL_ERROR "the udev rule was not installed")
endif()

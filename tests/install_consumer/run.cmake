# Installs the built project into a scratch prefix (or, with PREFIX, uses an existing install such
# as the Debian packages' /usr), then builds and runs a consumer of it twice: found with CMake's
# find_package, and compiled by hand with the flags `pkg-config --cflags --libs ostrel` gives
# (with --static for a static library). For a shared library, also checks that it exports no
# internal symbol.
#   cmake -DBUILD_DIR=... -DPROJECT_ROOT=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P run.cmake
#   cmake -DPREFIX=/usr -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=Ninja -DCXX=g++ -P run.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
function(run vOutput)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput
                  ERROR_VARIABLE lError OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${lOutput}\n${lError}")
  endif()
  set(${vOutput} "${lOutput}" PARENT_SCOPE)
endfunction()

if(NOT PREFIX)
  set(PREFIX "${WORK_DIR}/prefix")
  run(lIgnored "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  if(NOT EXISTS "${PREFIX}/lib/udev/rules.d/70-ostrel-nxt.rules")
    message(FATAL_ERROR "the udev rule was not installed")
  endif()
endif()

run(lIgnored "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
run(lIgnored "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run(lIgnored "${WORK_DIR}/build/consumer")

file(GLOB lPcFiles "${PREFIX}/lib/pkgconfig/ostrel.pc" "${PREFIX}/lib/*/pkgconfig/ostrel.pc")
if(NOT lPcFiles)
  message(FATAL_ERROR "no ostrel.pc under ${PREFIX}")
endif()
list(GET lPcFiles 0 lPcFile)
get_filename_component(lPcDir "${lPcFile}" DIRECTORY)
file(GLOB lShared "${lPcDir}/../libostrel.so.*.*")
set(lStatic --static)
if(lShared)
  set(lStatic)
endif()
set(ENV{PKG_CONFIG_PATH} "${lPcDir}")
run(lFlags pkg-config --cflags --libs ${lStatic} ostrel)
separate_arguments(lFlags UNIX_COMMAND "${lFlags}")
# A consumer built by hand takes the same compiler flags from the environment as the CMake one
# does (the sanitizer builds instrument both alike).
separate_arguments(lEnvironmentFlags UNIX_COMMAND "$ENV{CXXFLAGS} $ENV{LDFLAGS}")
run(lIgnored "${CXX}" -std=c++17 ${lEnvironmentFlags} "${SOURCE_DIR}/consumer.cpp"
    -o "${WORK_DIR}/pc_consumer" ${lFlags})
if(lShared)
  # Found through the install's library directory, as the dynamic loader would from ld.so.conf.
  set(ENV{LD_LIBRARY_PATH} "${lPcDir}/..")
endif()
run(lIgnored "${WORK_DIR}/pc_consumer")

if(lShared)
  list(GET lShared 0 lLibrary)
  run(lSymbols nm -D -C --defined-only "${lLibrary}")
  # What the library keeps to itself is declared in headers under src/ and sim/: none of the
  # classes and functions declared there may leave it.
  file(GLOB_RECURSE lHeaders "${PROJECT_ROOT}/src/*.h" "${PROJECT_ROOT}/sim/*.h")
  set(lInternal)
  foreach(lHeader IN LISTS lHeaders)
    file(STRINGS "${lHeader}" lDeclarations REGEX "^(class|struct) [A-Za-z0-9_]+[^;]*$|^[A-Za-z].* [A-Za-z0-9_]+\\(")
    foreach(lDeclaration IN LISTS lDeclarations)
      if(lDeclaration MATCHES "^(class|struct) ([A-Za-z0-9_]+)")
        list(APPEND lInternal ${CMAKE_MATCH_2})
      elseif(lDeclaration MATCHES " ([A-Za-z0-9_]+)\\(")
        list(APPEND lInternal ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES lInternal)
  string(REPLACE ";" "|" lInternal "${lInternal}")
  if(lSymbols MATCHES "(Comm|Ostrel|Sim)::(${lInternal})[(:< ]")
    message(FATAL_ERROR "libostrel exports an internal symbol: ${CMAKE_MATCH_0}")
  endif()
  if(NOT lSymbols MATCHES "Ostrel::Block::connect\\(\\)")
    message(FATAL_ERROR "libostrel does not export Ostrel::Block")
  endif()
endif()

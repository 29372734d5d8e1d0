# Writes man pages for the tool and each of its commands from its own help, with help2man:
#   cmake -DTOOL=path/to/ostrel -DVERSION=x.y.z -DOUT=dir -P man_pages.cmake
# Every command the tool's help lists gets ostrel-NAME.1; pages of commands gone are removed.
include(${CMAKE_CURRENT_LIST_DIR}/tool_commands.cmake)
find_program(HELP2MAN help2man REQUIRED)
ostrel_tool_commands("${TOOL}" lCommands)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/bin")
function(write_page vProgram vDescription vPage)
  execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1
    "--version-string=${VERSION}" "--name=${vDescription}" "--output=${OUT}/${vPage}"
    "${vProgram}" RESULT_VARIABLE lResult ERROR_VARIABLE lError)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "help2man ${vProgram}: ${lError}")
  endif()
endfunction()

write_page("${TOOL}" "drive a LEGO MINDSTORMS NXT brick from the shell" ostrel.1)
# help2man names a page after the program it runs, so each command gets a stand-in program.
foreach(lCommand lDescription IN ZIP_LISTS lCommands lCommands_DESCRIPTIONS)
  set(lProgram "${OUT}/bin/ostrel-${lCommand}")
  file(WRITE "${lProgram}" "#!/bin/sh\nexec \"${TOOL}\" ${lCommand} \"$@\"\n")
  file(CHMOD "${lProgram}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  write_page("${lProgram}" "${lDescription}" "ostrel-${lCommand}.1")
endforeach()
file(REMOVE_RECURSE "${OUT}/bin")

# Gzips every man page of MAN_DIR into GZ_DIR as Debian installs them: gzip -9n, with no name or
# time stamp, so that the same pages always make the same bytes.
# Run as: cmake -DGZIP=<gzip> -DMAN_DIR=<pages> -DGZ_DIR=<out> -P gzip_man_pages.cmake
file(REMOVE_RECURSE ${GZ_DIR})
file(MAKE_DIRECTORY ${GZ_DIR})
file(GLOB lPages ${MAN_DIR}/*.1)
foreach(lPage IN LISTS lPages)
  get_filename_component(lName ${lPage} NAME)
  execute_process(COMMAND ${GZIP} -9nc ${lPage} OUTPUT_FILE ${GZ_DIR}/${lName}.gz
    RESULT_VARIABLE lFailed)
  if(lFailed)
    message(FATAL_ERROR "gzip could not compress ${lPage}")
  endif()
endforeach()

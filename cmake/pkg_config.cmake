# ostrel.pc for `pkg-config --cflags --libs ostrel` (add --static for a static libostrel). Its
# paths are relative to where it is installed, so an install under any prefix finds itself.
# A static libostrel needs the links' libraries as shared objects, not their own static closure
# (libusb's is libudev), so they are named in Libs.private rather than in Requires.private; the
# public headers need none of their flags.
set(OSTREL_PC_LIBS_PRIVATE)
foreach(lLibrary ${OSTREL_LIBUSB_LIBRARIES} ${OSTREL_BLUEZ_LIBRARIES} ${OSTREL_LIBPNG_LIBRARIES}
    ${OSTREL_BOX2D_LIBRARIES}
    ${OSTREL_SYSTEM_LIBRARIES})
  list(APPEND OSTREL_PC_LIBS_PRIVATE -l${lLibrary})
endforeach()
list(APPEND OSTREL_PC_LIBS_PRIVATE -pthread)
string(REPLACE ";" " " OSTREL_PC_LIBS_PRIVATE "${OSTREL_PC_LIBS_PRIVATE}")
set(OSTREL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH OSTREL_PC_PREFIX_FROM_PCDIR /prefix/${OSTREL_PC_DIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel.pc.in ${PROJECT_BINARY_DIR}/ostrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel.pc DESTINATION ${OSTREL_PC_DIR} COMPONENT dev)

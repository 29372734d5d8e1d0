# ostrel.pc for `pkg-config --cflags --libs ostrel` (add --static for a static libostrel). Its
# paths are relative to where it is installed, so an install under any prefix finds itself.
set(OSTREL_PC_REQUIRES_PRIVATE "")
if(OSTREL_LIBUSB_FOUND)
  list(APPEND OSTREL_PC_REQUIRES_PRIVATE libusb-1.0)
endif()
if(OSTREL_BLUEZ_FOUND)
  list(APPEND OSTREL_PC_REQUIRES_PRIVATE bluez)
endif()
string(REPLACE ";" ", " OSTREL_PC_REQUIRES_PRIVATE "${OSTREL_PC_REQUIRES_PRIVATE}")
set(OSTREL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH OSTREL_PC_PREFIX_FROM_PCDIR /prefix/${OSTREL_PC_DIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel.pc.in ${PROJECT_BINARY_DIR}/ostrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel.pc DESTINATION ${OSTREL_PC_DIR} COMPONENT dev)

# Debian packages from `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# -DOSTREL_BUILD_TOOLS=ON (see scripts/package.sh):
#   ostrel        the tool, its man pages and bash completion, the udev rule
#   libostrel-dev the headers, the library, the CMake package and ostrel.pc
#   python3-ostrel the Python package (import ostrel), when it is built
# A shared build adds libostrel<MAJOR> with the shared library, which the other two then need.
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR ostrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive LEGO MINDSTORMS NXT bricks from Linux")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ostrel developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ostrel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "Command-line tool for LEGO MINDSTORMS NXT bricks\n ostrel plays tones, runs motors, reads sensors and serves a virtual brick,\n over USB, Bluetooth, serial links and TCP.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libostrel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "C++ library for LEGO MINDSTORMS NXT bricks (development files)\n Headers, library, CMake package and pkg-config file of ostrel.")
# The static library needs its links' system libraries at link time; the CMake package and
# ostrel.pc find them with pkg-config.
set(lDevDepends pkg-config)
if(OSTREL_EXPORTS_LIBUSB)
  list(APPEND lDevDepends libusb-1.0-0-dev)
endif()
if(OSTREL_EXPORTS_BLUEZ)
  list(APPEND lDevDepends libbluetooth-dev)
endif()
if(OSTREL_EXPORTS_LIBPNG)
  list(APPEND lDevDepends libpng-dev)
endif()
if(OSTREL_EXPORTS_BOX2D)
  list(APPEND lDevDepends libbox2d-dev)
endif()
string(REPLACE ";" ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${lDevDepends}")

set(CPACK_COMPONENTS_ALL dev tool)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libostrel${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "C++ library for LEGO MINDSTORMS NXT bricks\n The shared library of ostrel.")
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
endif()
if(TARGET ostrel_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-ostrel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${OSTREL_PYTHON_DEPENDS}")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python 3 package for LEGO MINDSTORMS NXT bricks\n import ostrel: motors, sensors, programs, files and the virtual brick\n from Python.")
endif()
include(CPack)

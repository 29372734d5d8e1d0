# CLI11 and nlohmann-json are header-only, and Debian ships them for the build machine alone:
# a cross build sees them through a folder of links to their two header folders, never through
# /usr/include as a whole (the host's C library headers would then shadow the target's).
set(lLinks ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${lLinks})
foreach(lPackage CLI nlohmann)
  if(NOT EXISTS /usr/include/${lPackage})
    message(FATAL_ERROR "/usr/include/${lPackage} not found (Debian: libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK /usr/include/${lPackage} ${lLinks}/${lPackage} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${lLinks})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${lLinks})

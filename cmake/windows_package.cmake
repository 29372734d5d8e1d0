# The Windows package from `cpack` in the cross build (see scripts/windows.sh): one zip with
# ostrel.exe (when the tool is built), the library, its headers, its CMake package and ostrel.pc,
# for unpacking anywhere and pointing CMAKE_PREFIX_PATH (or ostrel_DIR) at.
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR ostrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive LEGO MINDSTORMS NXT bricks from Windows")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ostrel-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Writes OUTPUT, a C++ file holding the files FILES (relative to SOURCE_DIR) as Web::kAssets.
# Run at build time (cmake -P), so that editing a file of the page rebuilds the program.
set(lEntries "")
set(lArrays "")
set(lIndex 0)
foreach(lFile IN LISTS FILES)
  file(READ "${SOURCE_DIR}/${lFile}" lHex HEX)
  string(LENGTH "${lHex}" lHexLength)
  math(EXPR lSize "${lHexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," lBytes "${lHex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" lBytes "${lBytes}")
  get_filename_component(lExtension "${lFile}" LAST_EXT)
  if(lExtension STREQUAL ".html")
    set(lType "text/html; charset=utf-8")
  elseif(lExtension STREQUAL ".css")
    set(lType "text/css; charset=utf-8")
  elseif(lExtension STREQUAL ".js")
    set(lType "text/javascript; charset=utf-8")
  elseif(lExtension STREQUAL ".svg")
    set(lType "image/svg+xml")
  elseif(lFile MATCHES "LICENSE$")
    set(lType "text/plain; charset=utf-8")
  else()
    set(lType "application/octet-stream")
  endif()
  set(lPath "/${lFile}")
  if(lFile STREQUAL "index.html")
    set(lPath "/")
  endif()
  string(APPEND lArrays "const unsigned char kFile${lIndex}[] = {\n${lBytes}0};\n")
  string(APPEND lEntries "    {\"${lPath}\", \"${lType}\", kFile${lIndex}, ${lSize}},\n")
  math(EXPR lIndex "${lIndex} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from web/ by embed_assets.cmake; do not edit.
#include \"web_assets.h\"

namespace Web {
namespace {
${lArrays}} // namespace

const Asset kAssets[] = {
${lEntries}};
const std::size_t kAssetCount = ${lIndex};

} // namespace Web
")
# Unchanged output keeps its time stamp, so nothing recompiles needlessly.
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Cli {

/// Compiles NXC source with Debian's nbc, the NXC compiler, through a temporary .rxe; ""
/// or why it could not (one file per system: nxc_compile_posix.cpp, nxc_compile_windows.cpp).
std::string compileNxc(const std::string& vSource, std::vector<std::uint8_t>& vRxe);

} // namespace Cli

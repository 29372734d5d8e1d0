#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim {
namespace Vm {

/// An .rxe file of `vSize` bytes (even, at least 72) whose program waits a second at a time
/// for as long as it is left running: what stands in for the programs a new brick comes with.
std::vector<std::uint8_t> idleProgram(std::size_t vSize);

} // namespace Vm
} // namespace Sim

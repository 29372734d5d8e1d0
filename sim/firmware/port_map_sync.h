#pragma once

#include "firmware/brick_state.h"

#include <chrono>
#include <cstdint>

namespace Sim {

/// Whether `vModule` is the input or the output module, whose IO maps hold the ports' state.
bool isPortModule(std::uint32_t vModule);

/// Lays the module's IO map out from the ports' state at `vNow`, field by field as the
/// firmware's module keeps it, so that READ IO MAP reads what GETINPUTVALUES and
/// GETOUTPUTSTATE report.
void layOutPortMap(BrickState& vState, std::uint32_t vModule, std::chrono::microseconds vNow);

/// Takes what WRITE IO MAP left in the module's map as the firmware's module does on its next
/// pass: a new input type or mode sets the port up, a new scaled value replaces the count; an
/// output's update flags apply its settings or reset its counters. The map is then laid out
/// again from the state.
void takePortMap(BrickState& vState, std::uint32_t vModule, std::chrono::microseconds vNow);

} // namespace Sim

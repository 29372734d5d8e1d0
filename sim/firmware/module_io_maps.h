#pragma once

#include "firmware/brick_state.h"

#include <cstdint>
#include <vector>

namespace Sim {

/// What a module's IO map holds from start-up on where nothing changes it unasked: the
/// command module's format string and its awake flag, the display's on and refresh flags.
void startUpModuleMap(std::uint32_t vModule, std::vector<std::uint8_t>& vMap);

/// Lays into the IO map of `vModule` what that firmware module keeps there of the brick's
/// state: the Ui module's battery voltage and state, Bluetooth state, sleep time-out and
/// volume; the command module's dataspace offsets while no program runs; the loader's free
/// flash; the sound module's volume. Other modules' maps are left as they are.
void layOutModuleMap(BrickState& vState, std::uint32_t vModule);

/// Takes what WRITE IO MAP left where a module reads its settings back: the Ui's sleep
/// time-out, the sound module's volume.
void takeModuleMap(BrickState& vState, std::uint32_t vModule);

} // namespace Sim

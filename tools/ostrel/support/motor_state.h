#pragma once

#include "support/command_context.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>

namespace Cli {

/// `ostrel motor PORT state`: prints the port's whole output state.
int runMotorState(Ostrel::Motor& vMotor, const Ostrel::Block& vBlock, int vPort,
                  const CommandContext& vContext);

/// The run state's name ("idle", "ramp-up", "running", "ramp-down"), or its hex value.
std::string runStateName(std::uint8_t vRunState);

} // namespace Cli

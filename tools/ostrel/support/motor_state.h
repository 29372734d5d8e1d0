#pragma once

#include "support/command_context.h"
#include "support/json_object.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>

namespace Cli {

/// `ostrel motor PORT state`: prints the port's whole output state.
int runMotorState(Ostrel::Motor& vMotor, const Ostrel::Block& vBlock, int vPort,
                  const CommandContext& vContext);

/// An output state in the one vocabulary of the tool's JSON, after what `vJson` holds already
/// (the port): snake_case names, states as words with the brick's codes beside them
/// (regulation and regulation_code), and null for a tacho limit of none.
JsonObject outputStateJson(const Ostrel::OutputState& vState, JsonObject vJson);

/// The run state's name ("idle", "ramp-up", "running", "ramp-down"), or its hex value.
std::string runStateName(std::uint8_t vRunState);

} // namespace Cli

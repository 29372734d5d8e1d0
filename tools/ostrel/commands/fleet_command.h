#pragma once

#include "commands/doctor_command.h"
#include "support/command_context.h"
#include "support/named_bricks.h"
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// What `ostrel fleet` warns about.
struct FleetOptions {
    int lowMillivolts = kLowBatteryMillivolts; ///< A battery under this warns.
    std::string firmware = "1.29";             ///< Any other firmware version warns.
    bool csv = false;
};

/// The bricks a fleet command looks at: every brick in bricks.conf with its name, then every
/// brick this computer sees (a USB brick this user may open, a paired Bluetooth brick) that
/// bricks.conf does not name. A configured bt://NAME is the paired brick of that name.
std::vector<NamedBrick> fleetBricks(const SystemView& vView,
                                    const std::vector<NamedBrick>& vConfigured);

/// `ostrel fleet`: the fleetBricks() and the brick --link or OSTREL_LINK names; asks each at once (Bluetooth bricks one after another, as they share
/// the adapter) whether it answers, its name, battery, firmware and free flash; a table, CSV
/// or JSON. Exit 0 when every brick answered with nothing to warn about, 1 when one did not or
/// warned, 3 when there is no brick to ask.
int runFleetCommand(const FleetOptions& vOptions, const SystemView& vView,
                    const CommandContext& vContext);

/// `ostrel fleet rename`: gives every brick in bricks.conf the name it has there. Exit 0 when
/// each has it, 1 when one could not be renamed, 3 when bricks.conf names none.
int runFleetRename(const CommandContext& vContext);

void setupFleetCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli

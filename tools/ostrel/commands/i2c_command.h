#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// What `ostrel i2c` was asked for.
struct I2cOptions {
    enum class Action { Read, Write, Identify };
    std::string port;
    std::string address = "0x02";
    Action action = Action::Identify;
    std::string reg;
    std::string count;
    std::vector<std::string> bytes;
};

/// `ostrel i2c PORT [--address A] read REG COUNT | write REG BYTES... | identify`: any I2C
/// device on an input port.
int runI2cCommand(const I2cOptions& vOptions, const CommandContext& vContext);
void setupI2cCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli

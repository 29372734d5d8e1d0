#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// The bash completion script of the tool, from its command definitions: commands, every
/// command's options and the global ones, and what each positional and option value takes
/// (ports, sensor kinds, the choices a check allows, local files, links and the bricks named in
/// bricks.conf).
std::string bashCompletion(const CLI::App& vTool);

} // namespace Cli

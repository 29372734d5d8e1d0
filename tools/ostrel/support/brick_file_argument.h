#pragma once

#include <CLI/CLI.hpp>

namespace Cli {

/// Refuses a file name the brick would not take (15.3 printable ASCII, no folder, no
/// wildcard) before anything is sent.
CLI::Validator brickFileNameValidator();

/// The same for a search pattern (`*.*`, `name.*`, `*.ext` or a name).
CLI::Validator brickFilePatternValidator();

} // namespace Cli

#pragma once

#include <ostrel/export.h>

#include <string>

namespace Ostrel {

/// Why the brick would not take `vName` as a file name, or nullptr when it would: a name is 1
/// to 15 printable ASCII characters, a dot and an extension of 1 to 3 ("15.3"), with no folder
/// separator and no wildcard. The reason reads after the name ("'x' is not ASCII").
OSTREL_API const char* fileNameProblem(const std::string& vName);

/// The same for a search pattern: a file name, or one with `*` for its whole base or whole
/// extension (`*.*`, `name.*`, `*.ext`).
OSTREL_API const char* filePatternProblem(const std::string& vPattern);

/// True for the kinds the brick runs or loads straight from flash (.rxe, .ric, .sys, .rtm),
/// which must be written as linear files.
OSTREL_API bool isExecutableFileName(const std::string& vName);

} // namespace Ostrel

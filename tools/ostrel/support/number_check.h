#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// Accepts a whole number from `vLowest` to `vHighest`; refuses anything else in plain words,
/// with the range: "must be a whole number from 0 to 100, not 'fast'". `vBelowHint` is added
/// when the number is below the range (e.g. where a negative number should go instead).
CLI::Validator wholeNumber(long long vLowest, long long vHighest,
                           const std::string& vBelowHint = "");

/// Accepts one of `vWords` (any case); refuses anything else in the same words as
/// wholeNumber(), with the nearest: "must be left, right, enter or exit, not 'lfet'; did you
/// mean `left`?".
CLI::Validator oneWordOf(std::vector<std::string> vWords);

} // namespace Cli

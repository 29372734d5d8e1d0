#pragma once

#include <string>
#include <vector>

namespace Cli {

/// The candidate nearest to `vWord` when it looks like a slip of the keyboard (a few letters
/// added, lost, swapped or wrong, in either case), "" when none is that near.
std::string nearestWord(const std::string& vWord, const std::vector<std::string>& vCandidates);

/// "; did you mean `battery`?" for a near candidate, "" otherwise.
std::string didYouMean(const std::string& vWord, const std::vector<std::string>& vCandidates);

/// The word in lower case (ASCII letters only).
std::string lowerCase(std::string vWord);

} // namespace Cli

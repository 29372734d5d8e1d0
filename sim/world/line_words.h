#pragma once

#include <string>
#include <vector>

namespace Sim {

/// The words of one line of a world line or a world file, up to a '#' (a comment).
std::vector<std::string> splitWords(const std::string& vLine);
/// A whole finite number written in full ("1\0junk", "nan", "1e999" are none).
bool parseNumber(const std::string& vText, double& vValue);
/// Whether the line holds a control character other than white space: a number or name read
/// up to a NUL would take "1\0junk" for 1.
bool hasControlCharacter(const std::string& vLine);

} // namespace Sim

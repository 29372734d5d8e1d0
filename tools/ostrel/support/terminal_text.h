#pragma once

#include <string>

namespace Cli {

/// Text for a terminal, with what a brick (or a file) put in it made harmless: control
/// characters other than line breaks and tabs (ESC, which starts the sequences that recolour or
/// retitle a terminal, the C1 controls U+0080 to U+009F among them, a carriage return that
/// would write over a line) are shown as \xNN (\u00NN for C1), and bytes that are no UTF-8 as
/// \xNN. --json needs none of this: its strings are escaped as JSON.
std::string terminalText(const std::string& vText);

} // namespace Cli

#pragma once

#include "unique_fd.h"

#include <string>

namespace Serve {

/// The master side of a pseudo-terminal whose device file clients open as a serial port,
/// or why there is none.
struct PseudoTerminal {
    UniqueFd master; ///< Non-blocking; invalid when opening failed.
    /// Kept open so that the terminal keeps its raw settings and the master does not report a
    /// hang-up whenever no client has the device open.
    UniqueFd slave;
    std::string path;  ///< The device file clients open, e.g. /dev/pts/3.
    std::string error; ///< Why opening failed; empty on success.
};

/// Opens a pseudo-terminal in raw mode (no echo, no line editing, no CR/LF translation).
PseudoTerminal openPseudoTerminal();

} // namespace Serve

#include "pseudo_terminal.h"

namespace Serve {

// Windows has no pseudo-terminal that programs open as a COM port; a virtual COM port pair
// needs a driver of its own.
PseudoTerminal openPseudoTerminal() {
    PseudoTerminal lTerminal;
    lTerminal.error = "serving on a pseudo-terminal is not available on Windows; use TCP";
    return lTerminal;
}

} // namespace Serve

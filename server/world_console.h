#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <cstddef>
#include <iosfwd>
#include <string>

namespace Serve {

/// Applies world lines (see applyWorldCommand) as they arrive in pieces from a console or a
/// pipe, and answers each line with "ok" or "error: WHY" on a line of its own, so that a
/// person sees what happened and a driving program can wait for the answer.
///
/// A line longer than kMaxLine is refused whole, so input without line breaks cannot grow
/// memory. Input holding a NUL byte is no text (a device of zeros, a binary file) and ends
/// the console with an error, rather than being read for ever.
///
/// Thread safety: one object is used from one thread at a time.
class WorldConsole {
public:
    static constexpr std::size_t kMaxLine = 1024;

    /// Both are borrowed and must outlive the console.
    WorldConsole(Sim::VirtualBrick& vBrick, std::ostream& vAnswers);

    /// Takes the next bytes of input; applies every line they complete. False, after the
    /// error is answered, once the input shows it is no text: nothing more is to be read.
    bool take(const char* vBytes, std::size_t vLength);
    /// The input ended: applies a last line that had no line break.
    void finish();

private:
    void applyLine();

    Sim::VirtualBrick& lBrick;
    std::ostream& lAnswers;
    std::string lLine;
    bool lOverlong = false;
};

} // namespace Serve

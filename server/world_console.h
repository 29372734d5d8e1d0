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
/// memory.
///
/// Thread safety: one object is used from one thread at a time.
class WorldConsole {
public:
    static constexpr std::size_t kMaxLine = 1024;

    /// Both are borrowed and must outlive the console.
    WorldConsole(Sim::VirtualBrick& vBrick, std::ostream& vAnswers);

    /// Takes the next bytes of input; applies every line they complete.
    void take(const char* vBytes, std::size_t vLength);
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

/*
 * Reads a pilot line, then drives the robot on a background thread while the caller goes on.
 * start() checks the line, ends the move under way through cutShort(), and launches run(), which
 * makes the move and leaves a sentence for status(). One cancellation object, shared with the
 * link, is what ends a move early. The status text is guarded by a mutex, but the thread member is
 * not, so calls to start() must not overlap.
 */
#include "pilot_runner.h"

#include <ostrel/block.h>
#include <ostrel/pilot.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace Web {
namespace {

constexpr Ostrel::PilotGeometry kRobot{56, 114};
constexpr int kLeft = 1;            // B
constexpr int kRight = 2;           // C
constexpr double kLongest = 100000; // mm or degrees: what the page may ask for at most

// Without "-0.0" for what rounds to nothing.
double shown(double vValue) { return std::fabs(vValue) < 0.05 ? 0.0 : vValue; }

std::string poseText(const Ostrel::Pose& vPose) {
    char lText[96];
    std::snprintf(lText, sizeof lText, "x %.1f mm, y %.1f mm, heading %.1f degrees", shown(vPose.x),
                  shown(vPose.y), shown(vPose.heading));
    return lText;
}

const char* endWord(Ostrel::MoveEnd vEnd) {
    switch (vEnd) {
    case Ostrel::MoveEnd::Done: return "done";
    case Ostrel::MoveEnd::Stalled: return "stalled";
    case Ostrel::MoveEnd::TimeLimit: return "too slow";
    default: return "stopped";
    }
}

} // namespace

PilotRunner::PilotRunner(std::shared_ptr<Comm::SerialCommunication> vCommunication)
    : lCommunication(std::move(vCommunication)) {
    lCommunication->setCancellation(lCancellation);
}

// The move's thread uses this object, and destroying a std::thread that is still joinable ends the
// process, so it is joined first.
PilotRunner::~PilotRunner() { cutShort(); }

void PilotRunner::cutShort() {
    if (lMove.joinable()) {
        // Cancel, join, reset, in this order: a reset before the join could let the running move
        // miss the cancel, and without the reset the next move would find it still set. A move
        // that ended by itself is joinable too and is joined here, as assigning over it would end
        // the process.
        lCancellation->cancel();
        lMove.join();
    }
    lCancellation->reset();
}

std::string PilotRunner::start(const std::string& vLine) {
    std::istringstream lWords(vLine);
    std::string lVerb;
    double lFirst = 0;
    double lSecond = 0;
    lWords >> lVerb;
    // Any other word counts as a one-number verb, so the next test can refuse it, an empty line
    // included.
    const int lNumbers = lVerb == "stop" ? 0 : lVerb == "arc" ? 2 : 1;
    if (lNumbers == 1 && lVerb != "travel" && lVerb != "rotate" && lVerb != "square") {
        return "a pilot move is travel MM, rotate DEGREES, arc RADIUS DEGREES, square SIDE or stop";
    }
    if ((lNumbers >= 1 && !(lWords >> lFirst)) || (lNumbers == 2 && !(lWords >> lSecond))) {
        return lVerb + " needs " + (lNumbers == 2 ? "a radius and degrees" : "a number");
    }
    // Anything left over refuses the line, as in "travel 200 5". For stop both numbers are still 0
    // and pass the range tests.
    std::string lRest;
    if (lWords >> lRest || !std::isfinite(lFirst) || !std::isfinite(lSecond) ||
        std::fabs(lFirst) > kLongest || std::fabs(lSecond) > kLongest ||
        (lVerb == "square" && !(lFirst > 0))) {
        return "'" + vLine + "' is not a move the pilot can make";
    }
    // Reached only by a good line, so a mistyped one leaves the running move alone. Once the old
    // thread is joined, its last report cannot overwrite the ones below.
    cutShort();
    if (lVerb == "stop") {
        report("stopped");
        return "";
    }
    // Reported before the thread exists; afterwards, "running" could replace the result of a move
    // that ended at once.
    report(vLine + ": running");
    // The line and numbers are copied into the thread, since the caller's string may be gone
    // before the move ends.
    lMove =
        std::thread([this, vLine, lVerb, lFirst, lSecond] { run(vLine, lVerb, lFirst, lSecond); });
    return "";
}

void PilotRunner::run(const std::string& vLine, const std::string& vVerb, double vFirst,
                      double vSecond) {
    Ostrel::Block lBlock{lCommunication};
    auto lPilot = Ostrel::Pilot::create(lBlock, kLeft, kRight, kRobot);
    if (!lPilot) {
        report(vLine + ": " + lCommunication->lastOutcome().message);
        return;
    }
    // Hides the thread member of the same name: in here lMove is the result of the latest part of
    // the move.
    Ostrel::PilotMove lMove;
    // "square 200" is four times travel 200 and rotate 90, which brings the robot round to its
    // first heading. The first part that does not end as Done breaks off the rest, and its end and
    // pose are what gets reported.
    const int lSteps = vVerb == "square" ? 4 : 1;
    for (int lStep = 0; lStep < lSteps; ++lStep) {
        lMove = vVerb == "travel"   ? lPilot->travel(vFirst)
                : vVerb == "rotate" ? lPilot->rotate(vFirst)
                : vVerb == "arc"    ? lPilot->arc(vFirst, vSecond)
                                    : lPilot->travel(vFirst);
        if (vVerb == "square" && lMove.end == Ostrel::MoveEnd::Done) {
            lMove = lPilot->rotate(90);
        }
        if (lMove.end != Ostrel::MoveEnd::Done) {
            break;
        }
    }
    report(vLine + ": " + endWord(lMove.end) + " at " + poseText(lMove.pose));
}

void PilotRunner::report(const std::string& vText) {
    std::lock_guard<std::mutex> lLock(lMutex);
    lStatus = vText;
}

std::string PilotRunner::status() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lStatus;
}

} // namespace Web

#pragma once

#include <ostrel/serial_communication.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Web {

/// The page's pilot: runs one move at a time of a robot on B (left) and C (right) with 56 mm
/// wheels 114 mm apart, on a thread of its own, so that a request starts a move and returns.
/// A new move or `stop` cuts the one going short (its wheels stop first).
///
/// Moves are lines as `ostrel pilot` takes them: `travel MM`, `rotate DEGREES`,
/// `arc RADIUS DEGREES`, `square SIDE`, `stop`.
class PilotRunner {
public:
    explicit PilotRunner(std::shared_ptr<Comm::SerialCommunication> vCommunication);
    ~PilotRunner();
    PilotRunner(const PilotRunner&) = delete;
    PilotRunner& operator=(const PilotRunner&) = delete;

    /// Starts the move of vLine; "" or why not (a line it does not read).
    std::string start(const std::string& vLine);
    /// The last move and how it went: "travel 200: running", "... done at x 200.0 mm, ...".
    std::string status() const;

private:
    void cutShort();
    void run(const std::string& vLine, const std::string& vVerb, double vFirst, double vSecond);
    void report(const std::string& vText);

    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    std::shared_ptr<Comm::Cancellation> lCancellation = std::make_shared<Comm::Cancellation>();
    std::thread lMove;
    mutable std::mutex lMutex;
    std::string lStatus = "no move yet";
};

} // namespace Web

/*
 * Brings motors to rest by braking them and then letting them go, and remembers which ports a
 * command has set going. A command builds a MotorsGoing, adds the ports it starts, and calls
 * stopForInterruption when a signal cuts it short. That call runs brakeThenCoast over the ports
 * and reports how it went.
 */
#include "support/motors_going.h"

#include "support/command_output.h"

#include <ostrel/motor.h>

#include <chrono>
#include <thread>

namespace Cli {
namespace {

// Long enough for a braking motor to come to rest before it is let go.
constexpr std::chrono::milliseconds kBrakeTime{200};

} // namespace

bool brakeThenCoast(Ostrel::Block& vBlock, const std::vector<int>& vPorts) {
    const auto lCommunication = vBlock.getCommunication();
    // The motors are kept over three passes so that they share one pause: two motors need 200 ms,
    // not 400.
    std::vector<Ostrel::Motor> lMotors(vPorts.size());
    for (std::size_t lIndex = 0; lIndex < vPorts.size(); ++lIndex) {
        lMotors[lIndex].setCommunication(lCommunication);
        lMotors[lIndex].setPort(vPorts[lIndex]);
        lMotors[lIndex].setBrake(true);
        // setBrake's success is read from the transport, before the next request replaces the
        // outcome.
        if (!lCommunication->lastOutcome().ok()) {
            return false;
        }
    }
    std::this_thread::sleep_for(kBrakeTime);
    for (auto& lMotor : lMotors) {
        lMotor.setBrake(false);
        if (!lCommunication->lastOutcome().ok()) {
            return false;
        }
    }
    // The requests go without a reply; a reply to a later one says the brick took them in.
    for (auto& lMotor : lMotors) {
        if (!lMotor.getOutputState()) {
            return false;
        }
    }
    return true;
}

MotorsGoing::MotorsGoing(Ostrel::Block& vBlock, const CommandContext& vContext)
    : lBlock(vBlock), lContext(vContext) {
    // Build this object before starting the first motor, or a signal in between ends the tool with
    // that motor still running.
    lContext.interruption.arm();
}

void MotorsGoing::add(int vPort) { lPorts.push_back(vPort); }

int MotorsGoing::stopForInterruption() {
    std::string lLetters;
    for (const int lPort : lPorts) {
        lLetters += (lLetters.empty() ? "" : ", ");
        // Port 0 gives A, port 2 gives C.
        lLetters += static_cast<char>('A' + lPort);
    }
    if (!brakeThenCoast(lBlock, lPorts)) {
        reportError(lContext, "interrupted, and could not stop motor " + lLetters + ": " +
                                  lBlock.getCommunication()->lastOutcome().message);
    } else {
        reportError(lContext,
                    "interrupted; stopped motor " + lLetters + " (braked, then coasting)");
    }
    // The exit code tells of the signal whether or not the motors could be stopped; only the
    // message differs.
    return interruptedExitCode(lContext.interruption);
}

} // namespace Cli

/*
 * Turns one line of words into a motor order and sends that order to the brick. parseMotorOrder
 * checks the whole line before anything is sent; carryOut then goes by the order's kind to a drive
 * base, a single motor or stopMotors. carryOut counts on an order that parsed: one port for a run
 * or a move, two for a drive. Both answer "" for success and a sentence otherwise, and what the
 * brick refused is read back from the link's last outcome.
 */
#include "motor_control.h"

#include <ostrel/drive_base.h>
#include <ostrel/motor.h>

#include <cstdlib>
#include <optional>
#include <sstream>

namespace Web {
namespace {

std::optional<int> wholeNumber(const std::string& vWord, int vLowest, int vHighest) {
    char* lEnd = nullptr;
    const long lValue = std::strtol(vWord.c_str(), &lEnd, 10);
    // strtol leaves lEnd on the first character it cannot use, so "50x" stops at the x and is
    // refused. An empty word leaves lEnd on the terminator just as a good number does, hence its
    // own test. Digits too many for a long come back as the largest or smallest long, which the
    // range then refuses.
    if (vWord.empty() || *lEnd != '\0' || lValue < vLowest || lValue > vHighest) {
        return std::nullopt;
    }
    return static_cast<int>(lValue);
}

// Both cases give the same zero-based port: 'B' and 'b' are 1.
std::optional<int> motorPort(char vLetter) {
    if (vLetter >= 'A' && vLetter <= 'C') {
        return vLetter - 'A';
    }
    if (vLetter >= 'a' && vLetter <= 'c') {
        return vLetter - 'a';
    }
    return std::nullopt;
}

// Speaks for the link's latest exchange only, so it has to be asked before anything else uses the
// link.
std::string outcomeOf(Ostrel::Block& vBlock) {
    const Comm::Outcome lOutcome = vBlock.getCommunication()->lastOutcome();
    return lOutcome.ok() ? "" : lOutcome.message;
}

} // namespace

std::string parseMotorOrder(const std::string& vLine, MotorOrder& vOrder) {
    std::istringstream lWords(vLine);
    std::vector<std::string> lWord;
    for (std::string lNext; lWords >> lNext;) {
        lWord.push_back(lNext);
    }
    const auto lUsage = [&]() -> std::string {
        return "'" + vLine +
               "' is no motor order: run PORT POWER, move PORT POWER DEGREES, drive LEFTRIGHT "
               "POWER TURN, stop PORT or stop all";
    };
    if (lWord.size() < 2) {
        return lUsage();
    }
    // Ports are appended below, so a reused order must start empty. A line refused further down
    // can leave the order half filled: it counts only when the answer is "".
    vOrder = MotorOrder();
    const std::string& lVerb = lWord[0];
    // Caught before the port check, which would refuse "all" for having three letters. The kind is
    // already Stop from the reset above.
    if (lVerb == "stop" && lWord.size() == 2 && lWord[1] == "all") {
        vOrder.ports = {0, 1, 2};
        return "";
    }
    const bool lDrive = lVerb == "drive";
    const std::size_t lPorts = lDrive ? 2 : 1;
    if (lWord[1].size() != lPorts) {
        return lDrive ? "a drive takes two motor ports, left then right: BC" : lUsage();
    }
    for (const char lLetter : lWord[1]) {
        const auto lPort = motorPort(lLetter);
        if (!lPort) {
            return "motor port '" + std::string(1, lLetter) + "' is not A, B or C";
        }
        vOrder.ports.push_back(*lPort);
    }
    if (lDrive && vOrder.ports[0] == vOrder.ports[1]) {
        return "a drive takes two different motor ports";
    }
    // Numbers that must follow the port word: "run A 50" has 2 + 1 words. An unknown verb is
    // counted like move and drive here and refused by the verb test that follows.
    const std::size_t lNumbers = lVerb == "stop" ? 0 : lVerb == "run" ? 1 : 2;
    if (lWord.size() != 2 + lNumbers ||
        (lVerb != "stop" && lVerb != "run" && lVerb != "move" && !lDrive)) {
        return lUsage();
    }
    if (lNumbers > 0) {
        const auto lPower = wholeNumber(lWord[2], -100, 100);
        if (!lPower) {
            return "power '" + lWord[2] + "' is not a whole number from -100 to 100";
        }
        vOrder.power = *lPower;
    }
    if (lVerb == "move") {
        const auto lDegrees = wholeNumber(lWord[3], 1, 1000000);
        if (!lDegrees) {
            return "degrees '" + lWord[3] + "' is not a whole number from 1 to 1000000";
        }
        vOrder.degrees = *lDegrees;
    }
    if (lDrive) {
        const auto lTurn = wholeNumber(lWord[3], -100, 100);
        if (!lTurn) {
            return "turn '" + lWord[3] + "' is not a whole number from -100 to 100";
        }
        vOrder.turn = *lTurn;
    }
    // "drive BC 40 20" ends as ports {1, 2}, power 40, turn 20 and kind Drive.
    vOrder.kind = lVerb == "run"    ? MotorOrder::Kind::Run
                  : lVerb == "move" ? MotorOrder::Kind::Move
                  : lDrive          ? MotorOrder::Kind::Drive
                                    : MotorOrder::Kind::Stop;
    return "";
}

std::string carryOut(const MotorOrder& vOrder, Ostrel::Block& vBlock) {
    if (vOrder.kind == MotorOrder::Kind::Stop) {
        return stopMotors(vOrder.ports, vBlock);
    }
    if (vOrder.kind == MotorOrder::Kind::Drive) {
        auto lDrive = Ostrel::DriveBase::create(vBlock, vOrder.ports[0], vOrder.ports[1]);
        if (!lDrive) {
            return outcomeOf(vBlock);
        }
        lDrive->drive(vOrder.power, vOrder.turn);
        return outcomeOf(vBlock);
    }
    Ostrel::Motor lMotor;
    lMotor.setCommunication(vBlock.getCommunication());
    lMotor.setPort(vOrder.ports[0]);
    // The motor calls take direction and strength apart: power -50 becomes a backward move at 50,
    // and 0 counts as forward.
    const bool lForward = vOrder.power >= 0;
    const int lPower = lForward ? vOrder.power : -vOrder.power;
    if (vOrder.kind == MotorOrder::Kind::Move) {
        lForward ? lMotor.moveForwardDegrees(lPower, vOrder.degrees)
                 : lMotor.moveBackwardDegrees(lPower, vOrder.degrees);
    } else {
        lForward ? lMotor.moveForward(lPower) : lMotor.moveBackward(lPower);
    }
    return outcomeOf(vBlock);
}

std::string stopMotors(const std::vector<int>& vPorts, Ostrel::Block& vBlock) {
    std::string lWhy;
    for (const int lPort : vPorts) {
        Ostrel::Motor lMotor;
        lMotor.setCommunication(vBlock.getCommunication());
        lMotor.setPort(lPort);
        lMotor.stop();
        // Keeps the first failure but goes on: if port 0 fails, ports 1 and 2 are still told to
        // stop. An empty list sends nothing and answers "".
        if (lWhy.empty()) {
            lWhy = outcomeOf(vBlock);
        }
    }
    return lWhy;
}

} // namespace Web

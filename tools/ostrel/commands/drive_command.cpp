/*
 * Builds the drive subcommands and carries out the one that was asked for on two motors paired as
 * a left and a right wheel. The subcommands fill one shared DriveOptions, which runDriveCommand
 * then checks, connects with and acts upon. A stop is sent and reported at once; a move is started
 * and, where its end matters, handed to waitForDrive. Failures on the brick are read from its last
 * exchange rather than from return values, so a check has to follow its command before anything
 * else is sent.
 */
#include "commands/drive_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"
#include "support/move_wait.h"
#include "support/number_check.h"

#include <ostrel/drive_base.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace Cli {
namespace {

// For forward and backward these words are also the subcommand names in setupDriveCommand, so
// changing one changes the command line as well as the text and JSON output. The empty string is
// reached only by a value outside the enum.
const char* actionName(DriveAction vAction) {
    switch (vAction) {
    case DriveAction::Forward: return "forward";
    case DriveAction::Backward: return "backward";
    case DriveAction::Stop: return "stop";
    }
    return "";
}

// The left and right output ports of a word such as "BC"; nothing when it is not two
// different letters A to C.
std::optional<std::pair<int, int>> drivePorts(const std::string& vWord) {
    // The length comes first because substr(1, 1) throws on an empty word.
    if (vWord.size() != 2) {
        return std::nullopt;
    }
    const auto lLeft = motorPortNumber(vWord.substr(0, 1));
    const auto lRight = motorPortNumber(vWord.substr(1, 1));
    // "BB" names two valid ports but is refused: one motor cannot be both wheels.
    if (!lLeft || !lRight || *lLeft == *lRight) {
        return std::nullopt;
    }
    return std::pair{*lLeft, *lRight};
}

// The power is shown as typed, without a sign, since the action already gives the direction. With
// ports "B+C", backward, power 40, turn -50 and 360 degrees it reads "drive B+C backward at 40%,
// turn ratio -50 for 360 degrees".
std::string describeDrive(const DriveOptions& vOptions, const std::string& vPorts) {
    std::string lText = "drive " + vPorts + " " + actionName(vOptions.action) + " at " +
                        std::to_string(vOptions.power) + "%";
    if (vOptions.turn != 0) {
        lText += ", turn ratio " + std::to_string(vOptions.turn);
    }
    if (vOptions.degrees > 0) {
        lText += " for " + std::to_string(vOptions.degrees) + " degrees";
    }
    return lText;
}

// The wheels' rotation counts, as they stand.
std::optional<std::pair<std::int32_t, std::int32_t>> wheelCounts(Ostrel::DriveBase& vDrive) {
    // The right wheel is asked only once the left has answered. After a failure on the left, that
    // exchange is still the last one, and the caller's checkLastExchange reports it.
    const auto lLeft = vDrive.left().getOutputState();
    const auto lRight = lLeft ? vDrive.right().getOutputState() : std::nullopt;
    if (!lRight) {
        return std::nullopt;
    }
    return std::pair{lLeft->rotationCount, lRight->rotationCount};
}

// Follows a degree drive that is already running and returns the exit code. vBefore must have been
// read before the drive was started, and vJson comes in already holding what was asked for; the
// outcome is added to it here.
int waitForDrive(Ostrel::DriveBase& vDrive, const Ostrel::Block& vBlock,
                 const DriveOptions& vOptions, JsonObject& vJson, const std::string& vPorts,
                 const std::pair<std::int32_t, std::int32_t>& vBefore,
                 const CommandContext& vContext) {
    const Ostrel::MoveResult lResult =
        vDrive.waitUntilDone(degreeMoveWait(vOptions.power, vOptions.degrees, vOptions.brake));
    // An interruption also ends the wait as Failed, so it has to be picked out before the general
    // failure below, or Ctrl-C would be reported as a broken exchange.
    if (lResult.end == Ostrel::MoveEnd::Failed &&
        vBlock.getCommunication()->lastOutcome().code == Comm::OutcomeCode::Cancelled) {
        // The wait has stopped the wheels on its way out.
        reportError(vContext, "interrupted; stopped drive " + vPorts + " (braked, then coasting)");
        return interruptedExitCode(vContext.interruption);
    }
    if (lResult.end == Ostrel::MoveEnd::Failed) {
        return checkLastExchange(vBlock, vContext);
    }
    // Read once the wait is over; together with vBefore it gives what each wheel turned during
    // this drive.
    const auto lAfter = wheelCounts(vDrive);
    if (!lAfter) {
        return checkLastExchange(vBlock, vContext);
    }
    // Failed has already returned, so an end other than Done means that the wheels gave up short
    // of the target.
    const bool lDone = lResult.end == Ostrel::MoveEnd::Done;
    if (!lDone) {
        // Wheels held against an obstacle strain until told otherwise.
        vDrive.stop(vOptions.brake);
    }
    const char* lEnd = moveEndWord(lResult.end);
    const int lLeftTurned = degreesTurned(vBefore.first, lAfter->first);
    const int lRightTurned = degreesTurned(vBefore.second, lAfter->second);
    vJson.addText("end", lEnd)
        .addNumber("left_turned", lLeftTurned)
        .addNumber("right_turned", lRightTurned)
        .addNumber("left_count", lAfter->first)
        .addNumber("right_count", lAfter->second);
    // Written for an incomplete drive too, so a script gets the counts and the reason along with
    // the failing exit code. "holding" is added only when the target was reached with the brake
    // asked for.
    writeResult(vContext, vJson,
                describeDrive(vOptions, vPorts) + ": " + lEnd + "; turned left " +
                    std::to_string(lLeftTurned) + ", right " + std::to_string(lRightTurned) +
                    " degrees" + (lDone && vOptions.brake ? ", holding" : ""));
    if (!lDone) {
        reportError(vContext, "the drive " + std::string(lEnd) + " before " +
                                  std::to_string(vOptions.degrees) + " degrees; stopped it");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int runDriveCommand(const DriveOptions& vOptions, const CommandContext& vContext) {
    // The ports are settled before connecting, so a mistyped word is a usage error even with no
    // brick around.
    const auto lPorts = drivePorts(vOptions.ports);
    if (!lPorts) {
        reportError(vContext, "--ports takes the left and then the right wheel's port, two "
                              "different letters of A, B and C such as BC, not '" +
                                  vOptions.ports + "'");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    // When no brick is returned, lExitCode holds the code to leave with.
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // The order of the letters matters: "CB" makes C the left wheel, which swaps the sides that
    // the turn ratio steers towards.
    auto lDrive = Ostrel::DriveBase::create(*lBlock, lPorts->first, lPorts->second);
    if (!lDrive) {
        return checkLastExchange(*lBlock, vContext);
    }
    const std::string lPortNames =
        motorPortLetter(lPorts->first) + "+" + motorPortLetter(lPorts->second);
    JsonObject lJson;
    lJson.addText("ports", lPortNames).addText("action", actionName(vOptions.action));

    // Power, turn and degrees play no part in a stop.
    if (vOptions.action == DriveAction::Stop) {
        lDrive->stop(vOptions.brake);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        lJson.addFlag("brake", vOptions.brake);
        writeResult(vContext, lJson,
                    "drive " + lPortNames + " stopped, " +
                        (vOptions.brake ? "braking" : "coasting"));
        return kExitOk;
    }

    // Holding at the target needs someone watching for it.
    const bool lWaits = vOptions.wait || (vOptions.brake && vOptions.degrees > 0);
    std::optional<std::pair<std::int32_t, std::int32_t>> lBefore;
    // The starting counts have to be read before the motors are started, or the first degrees
    // would be missing from the result. Without a wait they are not needed, and the two extra
    // exchanges are spared.
    if (lWaits && !(lBefore = wheelCounts(*lDrive))) {
        return checkLastExchange(*lBlock, vContext);
    }
    // The options hold 0 to 100 and the drive takes its direction from the sign: backward 40
    // becomes -40.
    const int lPower = vOptions.action == DriveAction::Forward ? vOptions.power : -vOptions.power;
    // Zero degrees stands for no limit, so the wheels then keep running after this command has
    // ended.
    if (vOptions.degrees > 0) {
        lDrive->driveDegrees(lPower, vOptions.turn, vOptions.degrees);
    } else {
        lDrive->drive(lPower, vOptions.turn);
    }
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    // The JSON carries the power as typed, 40 and not -40, beside the action. An unlimited drive
    // gives null for degrees, which cannot be mistaken for a distance of 0.
    lJson.addNumber("power", vOptions.power)
        .addNumber("turn", vOptions.turn)
        .addNumberOrNull("degrees", vOptions.degrees > 0
                                        ? std::optional<long long>(vOptions.degrees)
                                        : std::nullopt);
    // On the command line both --wait and --brake need --degrees, so there is a target to wait
    // for.
    if (lWaits) {
        return waitForDrive(*lDrive, *lBlock, vOptions, lJson, lPortNames, *lBefore, vContext);
    }
    // Here the drive has been started, not finished; the text says what was asked and not what was
    // turned.
    writeResult(vContext, lJson, describeDrive(vOptions, lPortNames));
    return kExitOk;
}

void setupDriveCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The callbacks run during parsing, after this function has returned, so they share ownership
    // of the options. vContext and vExitCode are captured by reference and must outlive the parse.
    auto lOptions = std::make_shared<DriveOptions>();
    auto* lCommand = vApp.add_subcommand(
        "drive", "Drive a two-wheeled robot: two motors kept in step by the brick");
    lCommand->add_option("--ports", lOptions->ports,
                         "Left and right wheel's ports, e.g. BC (the default) or CB");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel drive forward 60\n"
                     "  ostrel drive forward 50 --degrees 720 --wait --brake\n"
                     "  ostrel drive backward 40 --turn -50 --degrees 360 --wait\n"
                     "  ostrel drive forward 30 --turn 100 --ports AC\n"
                     "  ostrel drive stop --brake");

    // Both moves write into the same options, which works because require_subcommand(1) lets just
    // one of the subcommands through.
    for (const DriveAction lAction : {DriveAction::Forward, DriveAction::Backward}) {
        auto* lMove = lCommand->add_subcommand(actionName(lAction), lAction == DriveAction::Forward
                                                                        ? "Drive forward"
                                                                        : "Drive backward");
        // A negative power is refused rather than taken as the other direction, and the message
        // then names the opposite subcommand: `forward` points to `backward`, and the reverse.
        lMove->add_option("POWER", lOptions->power, "Power in percent")
            ->required()
            ->check(
                wholeNumber(0, 100,
                            std::string("; to drive the other way use `") +
                                actionName(lAction == DriveAction::Forward ? DriveAction::Backward
                                                                           : DriveAction::Forward) +
                                "` with a positive power"));
        lMove
            ->add_option("--turn", lOptions->turn,
                         "Turn ratio -100 to 100: 0 straight, positive right, 50 stops the "
                         "inner wheel, 100 spins in place")
            ->check(wholeNumber(-100, 100));
        auto* lDegrees = lMove
                             ->add_option("--degrees", lOptions->degrees,
                                          "Stop after the faster wheel turned this many degrees")
                             ->check(wholeNumber(1, 1000000));
        lMove
            ->add_flag("--wait", lOptions->wait,
                       "Wait until the degree drive is done or the wheels stall")
            ->needs(lDegrees);
        lMove
            ->add_flag("--brake", lOptions->brake,
                       "Brake and hold at the end rather than coast (waits for the end)")
            ->needs(lDegrees);
        // lAction is captured by value, as the loop variable is gone by the time the callback
        // runs.
        lMove->callback([lOptions, lAction] { lOptions->action = lAction; });
    }
    // Unlike on the moves, --brake needs no --degrees here, because there is no end to wait for.
    auto* lStop = lCommand->add_subcommand("stop", "Stop both wheels, coasting unless --brake");
    lStop->add_flag("--brake", lOptions->brake, "Brake rather than coast");
    lStop->callback([lOptions] { lOptions->action = DriveAction::Stop; });

    // The subcommands' callbacks run first and say which action was asked for.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runDriveCommand(*lOptions, vContext); });
}

} // namespace Cli

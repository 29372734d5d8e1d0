/*
 * Runs, stops or reads one motor, and for a move with a degree count can watch it to its end.
 * runMotorCommand checks the port, connects, attaches a Motor to the block and branches on the
 * action. Forward and backward go to runMove, which hands a degree move without --plain to
 * runRotation and sends the others itself. Both waiting paths register the port with MotorsGoing
 * before the motor starts, pass the end of the wait through cutShort, and leave the wording and
 * exit code of what remains to reportDegreeMove. An exchange with the brick is followed by
 * checkLastExchange before its result is reported.
 */
#include "commands/motor_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"
#include "support/motor_state.h"
#include "support/motors_going.h"
#include "support/move_wait.h"
#include "support/number_check.h"

#include <ostrel/motor.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

namespace Cli {
namespace {

constexpr int kProgressWidth = 30;

// The forward and backward words are the subcommand names in setupMotorCommand as well as the
// "action" in the results, so changing one changes both the command line and the JSON. The return
// after the switch is only reached by a value outside the enum.
const char* actionName(MotorAction vAction) {
    switch (vAction) {
    case MotorAction::Forward: return "forward";
    case MotorAction::Backward: return "backward";
    case MotorAction::Stop: return "stop";
    case MotorAction::Count: return "count";
    case MotorAction::State: return "state";
    }
    return "";
}

void drawProgress(const CommandContext& vContext, const std::string& vPort, int vTurned,
                  int vDegrees) {
    // 90 of 360 degrees fills 90 * 30 / 360 = 7 of the 30 places. A motor that runs past its
    // target, say 400 of 360, would give 33, and the cap at 30 keeps the count of dots below from
    // going negative. vDegrees must not be 0; the command line sees to that, since --wait and
    // --brake need --degrees, which starts at 1.
    const int lFilled = std::min(kProgressWidth, vTurned * kProgressWidth / vDegrees);
    vContext.out << "\rmotor " << vPort << " [" << std::string(lFilled, '#')
                 << std::string(kProgressWidth - lFilled, '.') << "] " << vTurned << "/" << vDegrees
                 << " degrees" << std::flush;
}

// Ends the progress line, and gives the exit code of a wait that was cut short (Ctrl-C, which
// may also have cut an exchange short on a silent link, or a failed exchange); nothing when the
// move ended on its own.
std::optional<int> cutShort(Ostrel::MoveEnd vEnd, MotorsGoing& vGoing, Ostrel::Block& vBlock,
                            const CommandContext& vContext, bool vShowProgress) {
    // The progress line has no line end of its own, so without this the next message would
    // continue on it.
    if (vShowProgress) {
        vContext.out << "\n";
    }
    if (vEnd == Ostrel::MoveEnd::Cancelled || vContext.interruption.requested()) {
        return vGoing.stopForInterruption();
    }
    if (vEnd == Ostrel::MoveEnd::Failed) {
        return checkLastExchange(vBlock, vContext);
    }
    // Reached by a move that arrived, stalled or ran out of time; the caller still has to report
    // which.
    return std::nullopt;
}

// Says where a waited degree move ended (as text or JSON), and why when it did not get there;
// the exit code.
int reportDegreeMove(const CommandContext& vContext, const MotorOptions& vOptions,
                     const std::string& vLetter, const std::string& vText, JsonObject& vJson,
                     Ostrel::MoveEnd vEnd, int vTurned, std::int32_t vCount,
                     std::optional<int> vError) {
    // cutShort has already dealt with cancelled and failed waits, so here anything but Done is a
    // stall or a move that was too slow. The "stalled" flag is true for both, and "end" carries
    // the word for the end itself.
    const bool lDone = vEnd == Ostrel::MoveEnd::Done;
    const char* lEnd = moveEndWord(vEnd);
    vJson.addText("end", lEnd)
        .addNumber("turned", vTurned)
        .addFlag("stalled", !lDone)
        .addNumber("count", vCount);
    // Only runRotation passes an error; after a plain move the field is left out of the JSON.
    if (vError) {
        vJson.addNumber("error", *vError);
    }
    writeResult(vContext, vJson,
                vText + ": " + lEnd + "; turned " + std::to_string(vTurned) + " degrees" +
                    (lDone && vOptions.brake ? ", holding" : ""));
    // The result above is written in either case, so a script still gets the degrees turned when
    // the exit code says the move failed.
    if (!lDone) {
        reportError(vContext,
                    "motor " + vLetter +
                        (vEnd == Ostrel::MoveEnd::Stalled ? " stalled" : " was too slow") +
                        " after " + std::to_string(vTurned) + " of " +
                        std::to_string(vOptions.degrees) + " degrees; stopped it");
        return kExitFailed;
    }
    return kExitOk;
}

// A degree move that ends on target: the library's precise rotation, watched to its end.
int runRotation(Ostrel::Motor& vMotor, Ostrel::Block& vBlock, const MotorOptions& vOptions,
                const CommandContext& vContext) {
    // Read without a check, because runMotorCommand has already turned away a port that gives no
    // number.
    const int lPort = *motorPortNumber(vOptions.port);
    const std::string lLetter = motorPortLetter(lPort);
    const bool lForward = vOptions.action == MotorAction::Forward;
    // The sign carries the direction and the power stays positive: backward by 360 is asked for as
    // -360.
    const int lAsked = lForward ? vOptions.degrees : -vOptions.degrees;
    // Registered before rotate starts the motor, so that cutShort can stop it after a Ctrl-C.
    MotorsGoing lGoing(vBlock, vContext);
    lGoing.add(lPort);
    // Drawn only for someone at a terminal; with --json the bar would end up in the middle of the
    // output.
    const bool lShowProgress = vContext.terminal && !vContext.options.json;
    std::optional<std::int32_t> lFrom;
    const Ostrel::MoveWait lLimits = degreeMoveWait(vOptions.power, vOptions.degrees, false);
    Ostrel::RotateOptions lRotate;
    // The ramp down and the correction at the end take longer than the plain move's way.
    lRotate.timeLimit = lLimits.timeLimit + lLimits.timeLimit / 2;
    lRotate.hold = vOptions.brake;
    lRotate.onPoll = [&](const Ostrel::OutputState& vState) {
        // The first poll sets the zero point of the progress bar. The final report does not use
        // it, but takes the turned degrees from the result of rotate.
        if (!lFrom) {
            lFrom = vState.rotationCount;
        }
        if (lShowProgress) {
            drawProgress(vContext, lLetter, degreesTurned(*lFrom, vState.rotationCount),
                         vOptions.degrees);
        }
        // False once Ctrl-C was pressed. cutShort looks at the same flag afterwards, so the
        // interruption is noticed however the rotation reports its end.
        return !vContext.interruption.requested();
    };
    const Ostrel::RotateResult lResult = vMotor.rotate(lAsked, vOptions.power, lRotate);
    if (const auto lCut = cutShort(lResult.end, lGoing, vBlock, vContext, lShowProgress)) {
        return *lCut;
    }
    const std::string lText = "motor " + lLetter + " " + actionName(vOptions.action) + " at " +
                              std::to_string(vOptions.power) + "% for " +
                              std::to_string(vOptions.degrees) + " degrees";
    JsonObject lJson;
    lJson.addText("port", lLetter)
        .addText("action", actionName(vOptions.action))
        .addNumber("power", vOptions.power)
        .addNumber("degrees", vOptions.degrees);
    // The report gives degrees as a distance, so the sign of a backward turn is dropped; the
    // action in the text already tells the direction.
    return reportDegreeMove(vContext, vOptions, lLetter, lText, lJson, lResult.end,
                            std::abs(lResult.turned), lResult.state.rotationCount, lResult.error());
}

// Takes one of three ways: a degree move without --plain goes to runRotation, a move with --wait
// or --brake is sent and watched here, and any other is sent and left running. The order of the
// checks matters, since everything after the call of runRotation can count on a degree move being
// a plain one.
int runMove(Ostrel::Motor& vMotor, Ostrel::Block& vBlock, const MotorOptions& vOptions,
            const CommandContext& vContext) {
    // Turned away before anything is sent to the motor. Power 0 stays allowed for a plain move and
    // for one without a degree count.
    if (vOptions.degrees > 0 && !vOptions.plain && vOptions.power == 0) {
        reportError(vContext, "a degree move at power 0 never gets there; give 1 to 100");
        return kExitUsage;
    }
    if (vOptions.degrees > 0 && !vOptions.plain) {
        return runRotation(vMotor, vBlock, vOptions, vContext);
    }
    const int lPort = *motorPortNumber(vOptions.port);
    const std::string lLetter = motorPortLetter(lPort);
    std::optional<Ostrel::OutputState> lBefore;
    // Holding at the target needs someone watching for it.
    const bool lWaits = vOptions.wait || vOptions.brake;
    // The count has to be read before the motor moves, as it is the zero point for the degrees
    // turned: 1000 before and 1090 after is a turn of 90. When nobody waits the exchange is
    // skipped, and lBefore stays empty and must not be read.
    if (lWaits && !(lBefore = vMotor.getOutputState())) {
        return checkLastExchange(vBlock, vContext);
    }
    // Armed before the motor starts, so that no Ctrl-C can leave it running.
    MotorsGoing lGoing(vBlock, vContext);
    lGoing.add(lPort);
    const bool lForward = vOptions.action == MotorAction::Forward;
    // 0 degrees means no limit, so the motor then runs until something else stops it.
    if (vOptions.degrees > 0) {
        lForward ? vMotor.moveForwardDegrees(vOptions.power, vOptions.degrees)
                 : vMotor.moveBackwardDegrees(vOptions.power, vOptions.degrees);
    } else {
        lForward ? vMotor.moveForward(vOptions.power) : vMotor.moveBackward(vOptions.power);
    }
    if (const int lFailure = checkLastExchange(vBlock, vContext)) {
        return lFailure;
    }
    JsonObject lJson;
    // The JSON has a "degrees" field in either case, with null rather than 0 for a move without a
    // limit.
    lJson.addText("port", lLetter)
        .addText("action", actionName(vOptions.action))
        .addNumber("power", vOptions.power)
        .addNumberOrNull("degrees", vOptions.degrees > 0
                                        ? std::optional<long long>(vOptions.degrees)
                                        : std::nullopt);
    std::string lText = "motor " + lLetter + " " + actionName(vOptions.action) + " at " +
                        std::to_string(vOptions.power) + "%";
    if (vOptions.degrees > 0) {
        lText += " for " + std::to_string(vOptions.degrees) + " degrees";
    }
    // The result is written as soon as the brick has taken the command, so it says what was
    // started and not where the motor ended up.
    if (!lWaits) {
        writeResult(vContext, lJson, lText);
        if (onFreshSim(vContext)) {
            reportNote(vContext,
                       std::string(kFreshSimNote) + ": this motor stops with the command");
        }
        return kExitOk;
    }

    const bool lShowProgress = vContext.terminal && !vContext.options.json;
    // Safe to read lBefore here, because this point is only reached when lWaits is true and the
    // read above succeeded.
    const auto lTurned = [&](const Ostrel::OutputState& vState) {
        return degreesTurned(lBefore->rotationCount, vState.rotationCount);
    };
    Ostrel::MoveWait lWait = degreeMoveWait(vOptions.power, vOptions.degrees, vOptions.brake);
    lWait.onPoll = [&](const Ostrel::OutputState& vState) {
        if (lShowProgress) {
            drawProgress(vContext, lLetter, lTurned(vState), vOptions.degrees);
        }
        return !vContext.interruption.requested();
    };
    const Ostrel::MoveResult lResult = vMotor.waitUntilDone(lWait);
    if (const auto lCut = cutShort(lResult.end, lGoing, vBlock, vContext, lShowProgress)) {
        return *lCut;
    }
    // Done before the report, which tells the user that the motor was stopped.
    if (lResult.end != Ostrel::MoveEnd::Done) {
        // A motor held against an obstacle strains until the limit it cannot reach.
        vMotor.stop();
    }
    // The turned degrees are worked out from the state at the end of the wait, against the count
    // read before the start.
    return reportDegreeMove(vContext, vOptions, lLetter, lText, lJson, lResult.end,
                            lTurned(lResult.state), lResult.state.rotationCount, std::nullopt);
}

} // namespace

int runMotorCommand(const MotorOptions& vOptions, const CommandContext& vContext) {
    // Checked before connecting, so a wrong port costs no connection and is reported as a usage
    // error.
    const auto lPort = motorPortNumber(vOptions.port);
    if (!lPort) {
        reportError(vContext, "motor port must be A, B or C, not '" + vOptions.port + "'");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    auto lMotor = std::make_shared<Ostrel::Motor>();
    // The motor is created without a port or a link, so it has to be attached to the block before
    // any of its methods is used.
    lBlock->setMotor(lMotor, *lPort);
    const std::string lLetter = motorPortLetter(*lPort);

    switch (vOptions.action) {
    case MotorAction::Forward:
    case MotorAction::Backward: return runMove(*lMotor, *lBlock, vOptions, vContext);
    case MotorAction::Stop: {
        // Both ways end in one exchange, so the single check below covers whichever was sent.
        vOptions.brake ? lMotor->setBrake(true) : lMotor->stop();
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        writeResult(vContext,
                    JsonObject()
                        .addText("port", lLetter)
                        .addText("action", "stop")
                        .addFlag("brake", vOptions.brake),
                    "motor " + lLetter + " stopped, " + (vOptions.brake ? "braking" : "coasting"));
        return kExitOk;
    }
    case MotorAction::Count: {
        const int lCount = lMotor->getRotationCount();
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        // The count was read first, so the output shows the value from before the reset. The read
        // and the reset each need their own check, because a check only covers the last exchange,
        // and a failed read must not be followed by a reset that loses the count.
        if (vOptions.reset) {
            lMotor->resetRotationCount();
            if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
                return lFailure;
            }
        }
        writeResult(vContext,
                    JsonObject()
                        .addText("port", lLetter)
                        .addNumber("count", lCount)
                        .addFlag("reset", vOptions.reset),
                    "motor " + lLetter + ": " + std::to_string(lCount) + " degrees" +
                        (vOptions.reset ? ", reset to 0" : ""));
        if (onFreshSim(vContext)) {
            reportNote(vContext, kFreshSimNote);
        }
        return kExitOk;
    }
    case MotorAction::State: return runMotorState(*lMotor, *lBlock, *lPort, vContext);
    }
    // Only an action outside the enum gets here, as every case above returns.
    return kExitUsage;
}

void setupMotorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared by all the callbacks below, which run during parsing, after this function has
    // returned.
    auto lOptions = std::make_shared<MotorOptions>();
    auto* lCommand = vApp.add_subcommand("motor", "Run, stop or read a motor on port A, B or C");
    lCommand->add_option("PORT", lOptions->port, "Output port: A, B or C")
        ->required()
        ->check(motorPortValidator());
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel motor A forward 75\n"
                     "  ostrel motor b backward 50 --degrees 360\n"
                     "  ostrel motor A forward 30 --degrees 90 --brake\n"
                     "  ostrel motor A forward 75 --degrees 360 --plain\n"
                     "  ostrel motor A stop --brake\n"
                     "  ostrel motor C count --reset\n"
                     "  ostrel motor A state --json");

    // Both directions write to the same option fields, which works because only one subcommand can
    // be given at a time. What tells them apart is the action their callback stores, and lAction
    // is captured by value since it changes with each round of the loop.
    for (const MotorAction lAction : {MotorAction::Forward, MotorAction::Backward}) {
        auto* lMove = lCommand->add_subcommand(
            actionName(lAction), lAction == MotorAction::Forward ? "Run forward" : "Run backward");
        // Negative powers are refused, and the message points to the opposite subcommand:
        // `forward` with -50 is answered with a hint to use `backward`.
        lMove->add_option("POWER", lOptions->power, "Power in percent")
            ->required()
            ->check(
                wholeNumber(0, 100,
                            std::string("; to turn the other way use `") +
                                actionName(lAction == MotorAction::Forward ? MotorAction::Backward
                                                                           : MotorAction::Forward) +
                                "` with a positive power"));
        // Starts at 1 because 0 in the options stands for no limit. The pointer is kept so that
        // the flags below can require this option.
        auto* lDegrees =
            lMove
                ->add_option("--degrees", lOptions->degrees,
                             "Turn this many degrees and stop on target (within a degree or two "
                             "at any power: a ramp down by position, a brake, a short correction; "
                             "waits for the end)")
                ->check(wholeNumber(1, 1000000));
        lMove
            ->add_flag("--wait", lOptions->wait,
                       "Wait until a --plain degree move is done or the motor stalls (a precise "
                       "move always waits)")
            ->needs(lDegrees);
        // This and the stop subcommand's --brake set the same field: here it means holding at the
        // target, there braking at once.
        lMove
            ->add_flag("--brake", lOptions->brake,
                       "Brake and hold at the end rather than coast (waits for the end)")
            ->needs(lDegrees);
        lMove
            ->add_flag("--plain", lOptions->plain,
                       "Send the firmware's plain tacho limit instead: it coasts on past the "
                       "target (returns at once unless --wait)")
            ->needs(lDegrees);
        lMove->callback([lOptions, lAction] { lOptions->action = lAction; });
    }
    auto* lStop = lCommand->add_subcommand("stop", "Stop, coasting unless --brake");
    lStop->add_flag("--brake", lOptions->brake, "Brake rather than coast");
    lStop->callback([lOptions] { lOptions->action = MotorAction::Stop; });
    auto* lCount = lCommand->add_subcommand("count", "Show the rotation count in degrees");
    lCount->add_flag("--reset", lOptions->reset, "Reset the count to 0 after reading it");
    lCount->callback([lOptions] { lOptions->action = MotorAction::Count; });
    lCommand
        ->add_subcommand("state", "Show the port's whole output state: power, mode, regulation, "
                                  "turn ratio, run state, tacho limit and the three counters")
        ->callback([lOptions] { lOptions->action = MotorAction::State; });

    // The subcommands' callbacks run first and say which action was asked for.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runMotorCommand(*lOptions, vContext); });
}

} // namespace Cli

/*
 * Turns the pilot subcommands into moves of a two-wheeled robot and reports where its odometry
 * puts it. The options share one PilotOptions: a subcommand's callback sets the action, then the
 * parent's callback calls runPilotCommand. That settles geometry and ports before connecting,
 * creates the pilot, sets its speeds and then branches. Stop and drive have their own paths, while
 * travel, rotate, arc and square go through runMove, which waits for a move to end. MotorsGoing is
 * told both ports before the wheels start, so that an interruption can stop them.
 */
#include "commands/pilot_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"
#include "support/motors_going.h"

#include <ostrel/pilot.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace Cli {
namespace {

constexpr double kDefaultWheel = 56;  // mm: the LEGO 56 x 28 tyre
constexpr double kDefaultTrack = 114; // mm
// Time a move may take: three times its way at its speed, and a few seconds for the ramps
// and the correction at the end.
constexpr double kTimeFactor = 3;
// Seconds, added after the factor, so that even a very short move gets 5 s.
constexpr double kTimeMargin = 5;

const char* actionName(PilotAction vAction) {
    switch (vAction) {
    case PilotAction::Travel: return "travel";
    case PilotAction::Rotate: return "rotate";
    case PilotAction::Arc: return "arc";
    case PilotAction::Square: return "square";
    case PilotAction::Drive: return "drive";
    case PilotAction::Stop: return "stop";
    }
    // Reached only by a value outside the enumerators, since the switch handles all six; it keeps
    // the result a valid C string.
    return "";
}

// A number as the tool writes it: one decimal, no "-0.0".
std::string shown(double vValue) {
    char lText[32];
    // Below 0.05 in size one decimal shows zero, but printf would keep the minus sign: -0.04 is
    // made 0.0 first, while -0.06 prints as "-0.1".
    std::snprintf(lText, sizeof lText, "%.1f", std::fabs(vValue) < 0.05 ? 0.0 : vValue);
    return lText;
}

// The counterpart of shown for JSON, where the value stays a number: 89.54 becomes 89.5.
double rounded(double vValue) { return std::round(vValue * 10) / 10; }

// The robot's geometry and ports: the options, else the brick's bricks.conf entry, else the
// defaults. Says what is wrong in vError.
struct Robot {
    Ostrel::PilotGeometry geometry;
    // Motor ports count from 0 for A, so these are B and C.
    int left = 1;
    int right = 2;
};

// The checks are joined by ||, so the first bad value ends them and vError holds the message for
// that one.
std::optional<Robot> chooseRobot(const PilotOptions& vOptions, const CommandContext& vContext,
                                 std::string& vError) {
    const auto lEntry = chosenNamedBrick(vContext.options);
    Robot lRobot;
    // Settles one length: a given option wins, then the written text, then the default. Options
    // use 0 for "not given", hence the test for above 0; written text counts as absent when it is
    // empty.
    const auto lNumber = [&](double vGiven, const std::string& vWritten, double vDefault,
                             const char* vKey, double& vInto) {
        if (vGiven > 0) {
            vInto = vGiven;
            return true;
        }
        if (vWritten.empty()) {
            vInto = vDefault;
            return true;
        }
        char* lEnd = nullptr;
        vInto = std::strtod(vWritten.c_str(), &lEnd);
        // The whole text must be a number above 0 and below 10000: "56mm" stops at the first m and
        // is refused, as is text without a number. Negating the range test also refuses NaN, for
        // which both comparisons are false.
        if (lEnd == vWritten.c_str() || *lEnd != '\0' || !(vInto > 0 && vInto < 10000)) {
            vError = "bricks.conf [" + lEntry->name + "]: " + vKey + " = " + vWritten +
                     " is not a length in mm";
            return false;
        }
        return true;
    };
    const auto lPort = [&](const std::string& vGiven, const std::string& vWritten, int vDefault,
                           const char* vKey, int& vInto) {
        // A given option hides the bricks.conf text completely: a bad --left is an error even if
        // the entry's port is good.
        const std::string& lText = !vGiven.empty() ? vGiven : vWritten;
        if (lText.empty()) {
            vInto = vDefault;
            return true;
        }
        const auto lNumberOf = motorPortNumber(lText);
        if (!lNumberOf) {
            // The message names the source of the bad text: "--left X" for an option, "bricks.conf
            // [name]: left = X" for an entry. lEntry is read only when the option is empty, which
            // is when the text came from an entry.
            vError = std::string(vGiven.empty() ? "bricks.conf [" + lEntry->name + "]: " : "--") +
                     vKey + (vGiven.empty() ? " = " : " ") + lText + " is not a port A, B or C";
            return false;
        }
        vInto = *lNumberOf;
        return true;
    };
    const NamedBrick lNone;
    // With no entry chosen a default NamedBrick takes its place, so the lookups below are the same
    // in both cases.
    const NamedBrick& lFrom = lEntry ? *lEntry : lNone;
    if (!lNumber(vOptions.wheel, lFrom.wheel, kDefaultWheel, "wheel",
                 lRobot.geometry.wheelDiameterMm) ||
        !lNumber(vOptions.track, lFrom.track, kDefaultTrack, "track",
                 lRobot.geometry.trackWidthMm) ||
        !lPort(vOptions.left, lFrom.left, 1, "left", lRobot.left) ||
        !lPort(vOptions.right, lFrom.right, 2, "right", lRobot.right)) {
        return std::nullopt;
    }
    // Checked on the settled ports, because a clash can come from mixed sources: --left C with no
    // right port given anywhere meets the default C.
    if (lRobot.left == lRobot.right) {
        vError = "the left and right wheels need two different ports, not " +
                 motorPortLetter(lRobot.left) + " twice";
        return std::nullopt;
    }
    return lRobot;
}

// vWheelMm is a wheel's way in mm; its sign is dropped. 300 mm at 100 mm/s gives 3 * 300 / 100 + 5
// = 14 s, a limit of 14000 ms.
Ostrel::RotateOptions moveOptions(const PilotOptions& vOptions, const Ostrel::Pilot& vPilot,
                                  double vWheelMm, const CommandContext& vContext) {
    Ostrel::RotateOptions lOptions;
    lOptions.hold = vOptions.brake;
    const double lSeconds = kTimeFactor * std::fabs(vWheelMm) / vPilot.speed() + kTimeMargin;
    lOptions.timeLimit = std::chrono::milliseconds(static_cast<long long>(lSeconds * 1000));
    // Returning false asks the move to end once an interruption was requested. The context is
    // captured by reference, so it must outlive the move.
    lOptions.onPoll = [&vContext](const Ostrel::OutputState&) {
        return !vContext.interruption.requested();
    };
    return lOptions;
}

void addPose(JsonObject& vJson, const Ostrel::Pose& vPose) {
    vJson.add("x", rounded(vPose.x))
        .add("y", rounded(vPose.y))
        .add("heading", rounded(vPose.heading));
}

std::string poseText(const Ostrel::Pose& vPose) {
    return "x " + shown(vPose.x) + " mm, y " + shown(vPose.y) + " mm, heading " +
           shown(vPose.heading) + " degrees";
}

// One move, waited for: the pose it ends at, or the exit code when it did not end on target.
int runMove(Ostrel::Pilot& vPilot, Ostrel::Block& vBlock, MotorsGoing& vGoing,
            const PilotOptions& vOptions, const CommandContext& vContext, PilotAction vAction,
            double vMillimetres, double vDegrees, Ostrel::PilotMove& vMove) {
    const double kPi = 3.14159265358979323846;
    const auto& lGeometry = vPilot.geometry();
    // The wheel's way, needed just for the time limit. Turning in place, a wheel follows a circle
    // of half the track: 90 degrees with a 114 mm track give 89.5 mm. In an arc the outer wheel
    // runs half a track beyond the radius: 200 mm and 90 degrees give 257 * pi / 2, about 403.7
    // mm.
    const double lWheelMm =
        vAction == PilotAction::Travel ? vMillimetres
        : vAction == PilotAction::Rotate
            ? vDegrees * kPi / 180 * lGeometry.trackWidthMm / 2
            : (std::fabs(vMillimetres) + lGeometry.trackWidthMm / 2) * vDegrees * kPi / 180;
    const Ostrel::RotateOptions lOptions = moveOptions(vOptions, vPilot, lWheelMm, vContext);
    // Whatever is neither Travel nor Rotate is driven as an arc, so a square must be split into
    // its steps before it gets here.
    vMove = vAction == PilotAction::Travel   ? vPilot.travel(vMillimetres, lOptions)
            : vAction == PilotAction::Rotate ? vPilot.rotate(vDegrees, lOptions)
                                             : vPilot.arc(vMillimetres, vDegrees, lOptions);
    // Tested before the other ends: an interruption that arrives just as the move finishes must
    // still stop the wheels, even if the end is Done.
    if (vMove.end == Ostrel::MoveEnd::Cancelled || vContext.interruption.requested()) {
        return vGoing.stopForInterruption();
    }
    if (vMove.end == Ostrel::MoveEnd::Failed) {
        return checkLastExchange(vBlock, vContext);
    }
    // What remains is a stall or a passed time limit. The wheels are stopped before the report,
    // which gives the pose the move had reached.
    if (vMove.end != Ostrel::MoveEnd::Done) {
        vPilot.stop();
        reportError(vContext,
                    std::string("the pilot's ") + actionName(vAction) +
                        (vMove.end == Ostrel::MoveEnd::Stalled ? " stalled" : " was too slow") +
                        " at " + poseText(vMove.pose) + "; stopped the wheels");
        return kExitFailed;
    }
    return kExitOk;
}

int runDrive(Ostrel::Pilot& vPilot, Ostrel::Block& vBlock, const Robot& vRobot,
             const PilotOptions& vOptions, const CommandContext& vContext, JsonObject& vJson,
             const std::string& vText) {
    // Both ports are registered before the wheels are started, so that stopForInterruption has
    // them if the wait below is interrupted.
    MotorsGoing lGoing(vBlock, vContext);
    lGoing.add(vRobot.left);
    lGoing.add(vRobot.right);
    if (vPilot.drive(vOptions.speed, vOptions.turnRate) != 1) {
        return checkLastExchange(vBlock, vContext);
    }
    vJson.add("speed", vOptions.speed).add("turn_rate", vOptions.turnRate);
    // Without a duration the command returns and leaves the wheels turning. On a fresh simulator
    // they cannot outlast the command, which the note tells the user.
    if (vOptions.seconds <= 0) {
        writeResult(vContext, vJson, vText);
        if (onFreshSim(vContext)) {
            reportNote(vContext, std::string(kFreshSimNote) + ": the wheels stop with the command");
        }
        return kExitOk;
    }
    const auto lCommunication = vBlock.getCommunication();
    // The connection does the waiting, and false is handled as an interruption. 2.5 s become 2500
    // ms; a fraction of a millisecond is cut off.
    if (!lCommunication->letTimePass(
            std::chrono::milliseconds(static_cast<long long>(vOptions.seconds * 1000)))) {
        return lGoing.stopForInterruption();
    }
    vPilot.stop(vOptions.brake);
    // Read after the stop, so the pose includes the whole timed drive; a coasting robot may still
    // roll on a little.
    const auto lPose = vPilot.getPose();
    if (!lPose) {
        return checkLastExchange(vBlock, vContext);
    }
    vJson.add("seconds", vOptions.seconds);
    addPose(vJson, *lPose);
    writeResult(vContext, vJson,
                vText + " for " + shown(vOptions.seconds) + " s, then stopped at " +
                    poseText(*lPose));
    return kExitOk;
}

} // namespace

int runPilotCommand(const PilotOptions& vOptions, const CommandContext& vContext) {
    std::string lError;
    // Settled before a connection is opened, so that a wrong length or port ends as a usage error.
    const auto lRobot = chooseRobot(vOptions, vContext, lError);
    if (!lRobot) {
        reportError(vContext, lError);
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    auto lPilot = Ostrel::Pilot::create(*lBlock, lRobot->left, lRobot->right, lRobot->geometry);
    if (!lPilot) {
        return checkLastExchange(*lBlock, vContext);
    }
    // Drive is left out of setSpeed because its SPEED uses the same field, may be negative and
    // goes straight to Pilot::drive. Speeds of 0 leave the pilot's defaults, while the
    // acceleration is set even at 0. The || chain stops at the first refusal, so lastOutcome still
    // holds the message of that setter.
    if ((vOptions.speed > 0 && vOptions.action != PilotAction::Drive &&
         lPilot->setSpeed(vOptions.speed) != 1) ||
        (vOptions.turnSpeed > 0 && lPilot->setTurnSpeed(vOptions.turnSpeed) != 1) ||
        lPilot->setAcceleration(vOptions.acceleration) != 1) {
        reportError(vContext, lBlock->getCommunication()->lastOutcome().message);
        return kExitUsage;
    }
    const std::string lWheels =
        motorPortLetter(lRobot->left) + "+" + motorPortLetter(lRobot->right);
    JsonObject lJson;
    lJson.addText("wheels", lWheels).addText("action", actionName(vOptions.action));
    std::string lText = "pilot " + lWheels + " " + actionName(vOptions.action);

    switch (vOptions.action) {
    case PilotAction::Stop:
        lPilot->stop(vOptions.brake);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        lJson.addFlag("brake", vOptions.brake);
        writeResult(vContext, lJson,
                    lText + ": stopped, " + (vOptions.brake ? "braking" : "coasting"));
        return kExitOk;
    case PilotAction::Drive:
        return runDrive(*lPilot, *lBlock, *lRobot, vOptions, vContext, lJson,
                        lText + " at " + shown(vOptions.speed) + " mm/s turning " +
                            shown(vOptions.turnRate) + " degrees per second");
    default: break;
    }

    // One MotorsGoing serves the whole command; in a square it covers both wheels through all
    // eight moves.
    MotorsGoing lGoing(*lBlock, vContext);
    lGoing.add(lRobot->left);
    lGoing.add(lRobot->right);
    Ostrel::PilotMove lMove;
    if (vOptions.action == PilotAction::Square) {
        // Four sides and four right turns: where odometry closes the square shows its error.
        for (int lSide = 0; lSide < 4; ++lSide) {
            for (const PilotAction lStep : {PilotAction::Travel, PilotAction::Rotate}) {
                // Both steps get both values: Travel uses the side, Rotate the 90 degrees. A
                // failed step returns at once, so no further side is started and no result is
                // written.
                if (const int lFailure = runMove(*lPilot, *lBlock, lGoing, vOptions, vContext,
                                                 lStep, vOptions.millimetres, 90, lMove)) {
                    return lFailure;
                }
            }
        }
        // The final pose's distance from the origin, where the square began: x 3 and y -4 give 5.0
        // mm.
        const double lClosure = std::hypot(lMove.pose.x, lMove.pose.y);
        lJson.add("side", vOptions.millimetres).addText("end", "done");
        addPose(lJson, lMove.pose);
        lJson.add("closure", rounded(lClosure));
        writeResult(vContext, lJson,
                    lText + " of " + shown(vOptions.millimetres) + " mm: done at " +
                        poseText(lMove.pose) + "; closes within " + shown(lClosure) + " mm");
        return kExitOk;
    }
    if (const int lFailure = runMove(*lPilot, *lBlock, lGoing, vOptions, vContext, vOptions.action,
                                     vOptions.millimetres, vOptions.degrees, lMove)) {
        return lFailure;
    }
    if (vOptions.action == PilotAction::Travel) {
        lJson.add("mm", vOptions.millimetres);
        lText += " " + shown(vOptions.millimetres) + " mm";
    } else if (vOptions.action == PilotAction::Rotate) {
        lJson.add("degrees", vOptions.degrees);
        lText += " " + shown(vOptions.degrees) + " degrees";
    } else {
        lJson.add("radius", vOptions.millimetres).add("degrees", vOptions.degrees);
        lText += " of radius " + shown(vOptions.millimetres) + " mm for " +
                 shown(vOptions.degrees) + " degrees";
    }
    // The wheels' ways are what the move reported, not what was asked for, so a script can compare
    // the two.
    lJson.addText("end", "done")
        .add("left_mm", rounded(lMove.leftMm))
        .add("right_mm", rounded(lMove.rightMm));
    addPose(lJson, lMove.pose);
    writeResult(vContext, lJson,
                lText + ": done; left wheel " + shown(lMove.leftMm) + " mm, right " +
                    shown(lMove.rightMm) + " mm; at " + poseText(lMove.pose) +
                    (vOptions.brake ? ", holding" : ""));
    return kExitOk;
}

void setupPilotCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The callbacks share ownership of the options, which therefore outlive this function.
    // vContext and vExitCode are held by reference and must still exist when the command line is
    // parsed.
    auto lOptions = std::make_shared<PilotOptions>();
    auto* lCommand = vApp.add_subcommand(
        "pilot", "Drive a two-wheeled robot in millimetres and degrees, each move ending on "
                 "target; prints where the wheels' counts put it");
    // PositiveNumber refuses 0, which leaves 0 in PilotOptions free to mean "not given". The
    // acceleration accepts 0, as that has a meaning of its own.
    lCommand
        ->add_option("--wheel", lOptions->wheel,
                     "Wheel diameter in mm (else the brick's bricks.conf entry, else 56)")
        ->check(CLI::PositiveNumber);
    lCommand
        ->add_option("--track", lOptions->track,
                     "Track width in mm, between the wheels' treads' middles (else "
                     "bricks.conf, else 114)")
        ->check(CLI::PositiveNumber);
    lCommand->add_option("--left", lOptions->left,
                         "The left wheel's port (else bricks.conf, else B)");
    lCommand->add_option("--right", lOptions->right,
                         "The right wheel's port (else bricks.conf, else C)");
    lCommand
        ->add_option("--speed", lOptions->speed,
                     "Speed in mm/s (default half the fastest the wheels go)")
        ->check(CLI::PositiveNumber);
    lCommand
        ->add_option("--turn-speed", lOptions->turnSpeed,
                     "Turning speed of rotate in degrees per second")
        ->check(CLI::PositiveNumber);
    lCommand
        ->add_option("--acceleration", lOptions->acceleration,
                     "Acceleration and deceleration in mm/s² (default: as the motors go)")
        ->check(CLI::NonNegativeNumber);
    lCommand->add_flag("--brake", lOptions->brake, "Brake and hold at the end rather than coast");
    // Exactly one action must be named, so a bare `ostrel pilot` does not fall back on the initial
    // PilotAction::Stop.
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel pilot travel 300\n"
                     "  ostrel pilot rotate 90\n"
                     "  ostrel pilot arc 200 90\n"
                     "  ostrel pilot square 200 --json\n"
                     "  ostrel pilot --wheel 43.2 --track 120 --left A --right C travel -150\n"
                     "  ostrel pilot drive 100 --turn-rate 30 --seconds 2\n"
                     "  ostrel pilot stop --brake");

    auto* lTravel = lCommand->add_subcommand("travel", "Drive straight ahead (negative: back)");
    lTravel->add_option("MM", lOptions->millimetres, "Distance in mm")->required();
    lTravel->callback([lOptions] { lOptions->action = PilotAction::Travel; });
    auto* lRotate = lCommand->add_subcommand("rotate", "Turn in place, clockwise for positive");
    lRotate->add_option("DEGREES", lOptions->degrees, "Degrees of heading")->required();
    lRotate->callback([lOptions] { lOptions->action = PilotAction::Rotate; });
    auto* lArc = lCommand->add_subcommand(
        "arc", "Drive along a circle: its radius (negative: backward) and the degrees of "
               "heading, clockwise for positive");
    lArc->add_option("RADIUS", lOptions->millimetres, "Radius in mm, to the robot's middle")
        ->required();
    lArc->add_option("DEGREES", lOptions->degrees, "Degrees of heading")->required();
    lArc->callback([lOptions] { lOptions->action = PilotAction::Arc; });
    auto* lSquare = lCommand->add_subcommand(
        "square", "Drive a square turning right: four sides and four turns of 90 degrees");
    lSquare->add_option("SIDE", lOptions->millimetres, "Side in mm")
        ->required()
        ->check(CLI::PositiveNumber);
    lSquare->callback([lOptions] { lOptions->action = PilotAction::Square; });
    auto* lDrive = lCommand->add_subcommand(
        "drive", "Drive at a speed, turning at a rate, until stopped (or for --seconds)");
    lDrive->add_option("SPEED", lOptions->speed, "Speed in mm/s (negative: backward)")->required();
    lDrive->add_option("--turn-rate", lOptions->turnRate,
                       "Degrees per second of heading, clockwise for positive");
    // Must be positive, because runDrive takes 0 as "drive on".
    lDrive->add_option("--seconds", lOptions->seconds, "Stop after this long and say where")
        ->check(CLI::PositiveNumber);
    lDrive->callback([lOptions] { lOptions->action = PilotAction::Drive; });
    auto* lStop = lCommand->add_subcommand("stop", "Stop both wheels, coasting unless --brake");
    lStop->callback([lOptions] { lOptions->action = PilotAction::Stop; });

    // CLI11 runs the chosen subcommand's callback before this one, so the action is set by the
    // time the command runs.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runPilotCommand(*lOptions, vContext); });
}

} // namespace Cli

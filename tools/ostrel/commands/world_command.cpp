/*
 * Runs a program on a simulated robot, grades the run by the zones visited, and also lists and
 * checks worlds. A subcommand's callback records the chosen action, and the parent's callback then
 * calls runWorld, checkWorld or listWorlds. runWorld loads the world into a VirtualBrick and
 * passes it to runBrickProgram, which moves a manual clock on step by step, or to runHostProgram,
 * which serves the brick over TCP to a process in real time. Both return a RunEnd; runWorld turns
 * it, with the brick's visits, pose and path, into the report and the exit code.
 */
#include "commands/world_command.h"

#include "server.h"
#include "support/command_output.h"
#include "support/host_program.h"
#include "support/local_file.h"
#include "support/nxc_compile.h"

#include <ostrel/file_name.h>
#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <sstream>
#include <thread>

namespace Cli {
namespace {

// A manual clock moves on this much between looks at where the robot has been: the zones are
// noted as the robot enters them whatever the step, so it only bounds how late a run ends.
constexpr auto kRunStep = std::chrono::milliseconds(10);
// Once the program ended, the robot may still coast this long into a zone.
constexpr auto kCoastAfterEnd = std::chrono::seconds(1);
// How often a run at real time looks.
constexpr auto kRealTimeLook = std::chrono::milliseconds(20);
constexpr int kPictureSize = 1200;

// Splits at commas and skips empty parts, so "half,,start," gives half and start, and an empty
// list gives no zones. Spaces are kept: in "half, start" the second name is " start", which
// runWorld then looks up as it stands.
std::vector<std::string> splitZones(const std::string& vList) {
    std::vector<std::string> lZones;
    std::istringstream lStream(vList);
    for (std::string lZone; std::getline(lStream, lZone, ',');) {
        if (!lZone.empty()) {
            lZones.push_back(lZone);
        }
    }
    return lZones;
}

// How many of `vUntil` the visits have reached in order, and when the last of them was.
std::size_t zonesReached(const std::vector<Sim::ZoneVisit>& vVisits,
                         const std::vector<std::string>& vUntil, std::chrono::milliseconds& vAt) {
    std::size_t lNext = 0;
    for (const Sim::ZoneVisit& lVisit : vVisits) {
        // One visit moves the match on by at most one zone, and visits to other zones in between
        // are passed over. For half,start the visits start, half, start reach 2, timed at the last
        // of them. The size test guards the index and also keeps vAt from moving once all zones
        // are reached. A partial match sets vAt too, so callers overwrite it for other outcomes.
        if (lNext < vUntil.size() && lVisit.zone == vUntil[lNext]) {
            ++lNext;
            vAt = lVisit.at;
        }
    }
    return lNext;
}

// Rounds to one decimal: 1234 ms gives "1.2 s".
std::string seconds(std::chrono::milliseconds vTime) {
    std::ostringstream lText;
    lText.precision(1);
    lText << std::fixed << static_cast<double>(vTime.count()) / 1000.0 << " s";
    return lText.str();
}

// The program to run, from an .rxe or NXC source; "" or why not.
std::string readProgram(const std::string& vPath, std::string& vName,
                        std::vector<std::uint8_t>& vBytes) {
    vName = baseName(vPath);
    // The size test keeps a bare ".nxc", which has no name before the extension, from counting as
    // source.
    const bool lNxc = vName.size() > 4 && (vName.compare(vName.size() - 4, 4, ".nxc") == 0 ||
                                           vName.compare(vName.size() - 4, 4, ".NXC") == 0);
    if (lNxc) {
        // Source is stored on the brick under its compiled name, so follow.nxc becomes follow.rxe.
        // The checks below apply to that name and run before the compiler does.
        vName = vName.substr(0, vName.size() - 4) + ".rxe";
    }
    if (const char* lProblem = Ostrel::fileNameProblem(vName)) {
        return "'" + vName + "' cannot be a file on the brick: " + lProblem;
    }
    if (!Ostrel::isExecutableFileName(vName)) {
        return "'" + vPath + "' is no program: give an .nxc or .rxe file";
    }
    return lNxc ? compileNxc(vPath, vBytes) : readLocalFile(vPath, vBytes);
}

// What a run came to.
struct RunEnd {
    // Also "interrupted", when a signal ended the run.
    std::string outcome; ///< "reached", "ended" (the program or host program), "timeout".
    // Brick time of the outcome: the last zone's visit, the program's end, the time-out itself, or
    // the moment an interruption was noticed.
    std::chrono::milliseconds at{0};
    std::string why;   ///< A failure to run at all; then the rest means nothing.
    // Stays -1 for a program on the brick and for a host program that was stopped before it ended
    // by itself.
    int hostExit = -1; ///< How a host program that ended exited.
};

// Runs the whole simulation in this thread. Brick time moves on when pass is called, so the run
// takes as long as the computing does and not as long as the robot would.
RunEnd runBrickProgram(Sim::VirtualBrick& vBrick, const WorldOptions& vOptions,
                       const std::vector<std::string>& vUntil, const CommandContext& vContext) {
    std::string lName;
    std::vector<std::uint8_t> lBytes;
    RunEnd lEnd;
    lEnd.why = readProgram(vOptions.program, lName, lBytes);
    if (!lEnd.why.empty()) {
        return lEnd;
    }
    if (!vBrick.putFile(lName, lBytes) || !vBrick.runProgram(lName)) {
        lEnd.why = "the virtual brick would not take " + lName;
        return lEnd;
    }
    // Rounded to whole milliseconds: 1.5 s becomes 1500. It is compared with the clock's own
    // reading, not with a start time noted here, so the clock has to be new for each run.
    const auto lTimeout = std::chrono::milliseconds(std::llround(vOptions.timeout * 1000));
    std::shared_ptr<Sim::Clock> lClock = vBrick.clock();
    // Negative while the program has not been seen to end; afterwards the brick time at which that
    // was noticed.
    std::chrono::microseconds lEndedAt{-1};
    for (;;) {
        lClock->pass(kRunStep);
        const auto lNow = std::chrono::duration_cast<std::chrono::milliseconds>(lClock->now());
        // Looked at before the time-out, so a last zone reached in the final step still counts.
        // The test for an empty list is needed because zero zones reached would equal zero zones
        // asked for, and the run would end at its first look.
        if (!vUntil.empty() &&
            zonesReached(vBrick.zoneVisits(), vUntil, lEnd.at) == vUntil.size()) {
            lEnd.outcome = "reached";
            return lEnd;
        }
        if (lNow >= lTimeout) {
            lEnd.outcome = "timeout";
            lEnd.at = lTimeout;
            return lEnd;
        }
        if (vContext.interruption.requested()) {
            lEnd.outcome = "interrupted";
            lEnd.at = lNow;
            return lEnd;
        }
        // Noted once, at the first look that finds no program running, so the time is at most
        // about one step late.
        if (lEndedAt.count() < 0 && vBrick.currentProgram().empty()) {
            lEndedAt = lClock->now();
        }
        // Without zones there is nothing left to wait for. With zones, a program that ended at
        // 4000 ms whose robot rolls into the last zone at 4600 ms is still "reached"; if it does
        // not, the run stops at 5000 ms and reports the end as 4000.
        if (lEndedAt.count() >= 0 &&
            (vUntil.empty() || lClock->now() - lEndedAt >= kCoastAfterEnd)) {
            lEnd.outcome = "ended";
            lEnd.at = std::chrono::duration_cast<std::chrono::milliseconds>(lEndedAt);
            return lEnd;
        }
    }
}

// Gives a program on this computer a link to the virtual brick and watches it from this thread,
// while a second thread serves the connection.
RunEnd runHostProgram(Sim::VirtualBrick& vBrick, const WorldOptions& vOptions,
                      const std::vector<std::string>& vUntil, const CommandContext& vContext) {
    RunEnd lEnd;
    Serve::ServerOptions lOptions;
    lOptions.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The number is
    // known after open, which is why the link text below asks the server for it.
    lOptions.port = 0;
    Serve::Server lServer(vBrick, lOptions);
    lEnd.why = lServer.open();
    if (!lEnd.why.empty()) {
        return lEnd;
    }
    std::thread lServing([&lServer] { lServer.run(); });
    HostProgram lProgram;
    lEnd.why = lProgram.start(vOptions.run, "OSTREL_LINK",
                              "tcp://127.0.0.1:" + std::to_string(lServer.port()) + "?bt");
    const auto lTimeout = std::chrono::milliseconds(std::llround(vOptions.timeout * 1000));
    std::shared_ptr<Sim::Clock> lClock = vBrick.clock();
    // A failed start skips the loop but still passes through the clean-up below. The loop is left
    // with break and not return for the same reason: destroying lServing before it is joined would
    // terminate the process.
    while (lEnd.why.empty()) {
        std::this_thread::sleep_for(kRealTimeLook);
        const auto lNow = std::chrono::duration_cast<std::chrono::milliseconds>(lClock->now());
        if (!vUntil.empty() &&
            zonesReached(vBrick.zoneVisits(), vUntil, lEnd.at) == vUntil.size()) {
            lEnd.outcome = "reached";
            break;
        }
        if (lNow >= lTimeout) {
            lEnd.outcome = "timeout";
            lEnd.at = lTimeout;
            break;
        }
        if (vContext.interruption.requested()) {
            lEnd.outcome = "interrupted";
            lEnd.at = lNow;
            break;
        }
        // Comes last, so zones reached by the time the program exits still count. Unlike
        // runBrickProgram, this gives the robot no extra second to coast once the program has
        // ended.
        if (!lProgram.running()) {
            lEnd.outcome = "ended";
            lEnd.at = lNow;
            lEnd.hostExit = lProgram.exitCode();
            break;
        }
    }
    // The client stops before the server it talks to, and the server has to be told to stop before
    // the join, which waits for run to return.
    lProgram.stop();
    lServer.stop();
    lServing.join();
    return lEnd;
}

nlohmann::ordered_json pathJson(const std::vector<Sim::PathPoint>& vPath) {
    nlohmann::ordered_json lPath = nlohmann::ordered_json::array();
    for (const Sim::PathPoint& lPoint : vPath) {
        // Each point is an array of ms, x, y and heading. Rounding to a tenth turns 123.456 into
        // 1234.56, then 1235, then 123.5.
        lPath.push_back({lPoint.at.count(), std::lround(lPoint.pose.x * 10) / 10.0,
                         std::lround(lPoint.pose.y * 10) / 10.0,
                         std::lround(lPoint.pose.heading * 10) / 10.0});
    }
    return lPath;
}

int runWorld(const WorldOptions& vOptions, const CommandContext& vContext) {
    // The two sides are equal when both options are given or both are missing, so this one test
    // refuses both cases.
    if (vOptions.program.empty() == vOptions.run.empty()) {
        reportError(vContext, "give the robot a program: --program FILE.rxe|FILE.nxc, or --run "
                              "\"COMMAND\" for a program on this computer");
        return kExitUsage;
    }
    std::shared_ptr<Sim::Clock> lClock;
    // A program on the brick can run on simulated time. A host program lives in real time, so its
    // brick has to as well.
    if (vOptions.run.empty()) {
        lClock = std::make_shared<Sim::ManualClock>();
    } else {
        lClock = std::make_shared<Sim::RealTimeClock>();
    }
    Sim::VirtualBrick lBrick(lClock);
    const std::string lWhy = lBrick.loadWorld(vOptions.world);
    if (!lWhy.empty()) {
        reportError(vContext, lWhy);
        return kExitUsage;
    }
    const std::vector<std::string> lUntil = splitZones(vOptions.until);
    // value() relies on the world having loaded, which was checked just above.
    const Sim::WorldLayout lLayout = lBrick.worldLayout().value();
    // A misspelt zone could not be visited, and the run would go on to its end or its time-out
    // before failing. The zone names are gathered along the way for the message.
    for (const std::string& lZone : lUntil) {
        bool lKnown = false;
        std::string lNames;
        for (const Sim::WorldZone& lWorldZone : lLayout.zones) {
            lKnown = lKnown || lWorldZone.name == lZone;
            lNames += (lNames.empty() ? "" : ", ") + lWorldZone.name;
        }
        if (!lKnown) {
            reportError(vContext, "world " + vOptions.world + " has no zone '" + lZone + "' (" +
                                      (lNames.empty() ? "it has none" : lNames) + ")");
            return kExitUsage;
        }
    }
    // Set up before the run, so that Ctrl-C is seen by the loops' checks and an interrupted run
    // still gets its picture and report.
    if (!vContext.interruption.arm()) {
        reportError(vContext, "cannot set up signal handling");
        return kExitFailed;
    }
    // Measured around the whole call, so compiling NXC source counts towards the time on this
    // computer but not towards brick time.
    const auto lStarted = std::chrono::steady_clock::now();
    const RunEnd lEnd = vOptions.run.empty() ? runBrickProgram(lBrick, vOptions, lUntil, vContext)
                                             : runHostProgram(lBrick, vOptions, lUntil, vContext);
    if (!lEnd.why.empty()) {
        reportError(vContext, lEnd.why);
        return kExitFailed;
    }
    const auto lWall = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - lStarted);
    // Written before the result, so a picture that cannot be saved ends the command with an error
    // instead of a report of success.
    if (!vOptions.png.empty()) {
        const std::string lProblem =
            writeLocalFile(vOptions.png, lBrick.worldPng(kPictureSize, true));
        if (!lProblem.empty()) {
            reportError(vContext, lProblem);
            return kExitFailed;
        }
    }
    const std::vector<Sim::ZoneVisit> lVisits = lBrick.zoneVisits();
    const Sim::RobotPose lPose = lBrick.robotPose().value();
    JsonObject lJson;
    lJson.addText("world", vOptions.world);
    lJson.addText("outcome", lEnd.outcome);
    lJson.addNumber("brick_ms", lEnd.at.count());
    lJson.addNumber("wall_ms", lWall.count());
    nlohmann::ordered_json lVisited = nlohmann::ordered_json::array();
    std::string lVisitText;
    for (const Sim::ZoneVisit& lVisit : lVisits) {
        // The nested pairs each start with a string, so nlohmann's json makes an object of them,
        // such as {"zone": "half", "ms": 4200}, and appends it to the array.
        lVisited.push_back({{"zone", lVisit.zone}, {"ms", lVisit.at.count()}});
        lVisitText += (lVisitText.empty() ? "" : ", ") + lVisit.zone + " at " + seconds(lVisit.at);
    }
    lJson.add("visits", lVisited);
    lJson.add("pose", {{"x", std::lround(lPose.x * 10) / 10.0},
                       {"y", std::lround(lPose.y * 10) / 10.0},
                       {"heading", std::lround(lPose.heading * 10) / 10.0}});
    lJson.add("path", pathJson(lBrick.robotPath()));
    std::string lText;
    if (lEnd.outcome == "reached") {
        lText = "reached " + vOptions.until + " at " + seconds(lEnd.at) + " of brick time";
    } else if (lEnd.outcome == "timeout") {
        lText = "timed out at " + seconds(lEnd.at) + " of brick time";
    } else if (lEnd.outcome == "interrupted") {
        lText = "interrupted at " + seconds(lEnd.at) + " of brick time";
    } else {
        lText = std::string(vOptions.run.empty() ? "the program" : "the host program") +
                " ended at " + seconds(lEnd.at) + " of brick time";
        // The exit code is reported when a host program ended by itself; in the other cases the
        // JSON has no host_exit.
        if (lEnd.hostExit >= 0) {
            lText += ", exit " + std::to_string(lEnd.hostExit);
            lJson.addNumber("host_exit", lEnd.hostExit);
        }
    }
    lText += " (" + seconds(lWall) + " on this computer)";
    lText += "\nvisited: " + (lVisitText.empty() ? std::string("no zone") : lVisitText);
    std::ostringstream lPoseText;
    // The text shows whole millimetres and degrees, while the JSON keeps one decimal.
    lPoseText.precision(0);
    lPoseText << std::fixed << "\nrobot at x " << lPose.x << " mm, y " << lPose.y << " mm, heading "
              << lPose.heading << " degrees";
    lText += lPoseText.str();
    writeResult(vContext, lJson, lText);
    if (lEnd.outcome == "interrupted") {
        return kExitInterrupted;
    }
    // Without zones, a run is done when its program ends, and a host program's failure fails it.
    const bool lDone =
        lUntil.empty() ? lEnd.outcome == "ended" && lEnd.hostExit <= 0 : lEnd.outcome == "reached";
    // hostExit is -1 for a program on the brick, so the `<= 0` above accepts it along with a host
    // program's 0. When zones were asked for, reaching them decides and the host program's exit
    // code does not count.
    return lDone ? kExitOk : kExitFailed;
}

int listWorlds(const CommandContext& vContext) {
    JsonObject lJson;
    lJson.add("worlds", Sim::builtInWorlds());
    std::string lText;
    // Each world is loaded into a brick of its own to learn its zones. These go into the text, as
    // in "line (zones half, start)", while the JSON holds the names alone.
    for (const std::string& lName : Sim::builtInWorlds()) {
        Sim::VirtualBrick lBrick(std::make_shared<Sim::ManualClock>());
        const std::string lWhy = lBrick.loadWorld(lName);
        if (!lWhy.empty()) {
            // Built without the world: the names are known, none can be loaded.
            reportError(vContext, lWhy);
            return kExitFailed;
        }
        std::string lZones;
        if (const auto lLayout = lBrick.worldLayout()) {
            for (const Sim::WorldZone& lZone : lLayout->zones) {
                lZones += (lZones.empty() ? "" : ", ") + lZone.name;
            }
        }
        lText += (lText.empty() ? "" : "\n") + lName +
                 (lZones.empty() ? std::string() : " (zones " + lZones + ")");
    }
    writeResult(vContext, lJson, lText);
    return kExitOk;
}

// Loading is the whole check, so a world passes here exactly when loadWorld accepts it. A refusal
// gives kExitFailed, where runWorld gives kExitUsage.
int checkWorld(const WorldOptions& vOptions, const CommandContext& vContext) {
    Sim::VirtualBrick lBrick(std::make_shared<Sim::ManualClock>());
    const std::string lWhy = lBrick.loadWorld(vOptions.world);
    if (!lWhy.empty()) {
        reportError(vContext, lWhy);
        return kExitFailed;
    }
    JsonObject lJson;
    lJson.addText("world", vOptions.world);
    lJson.addFlag("valid", true);
    writeResult(vContext, lJson, vOptions.world + " is a valid world");
    return kExitOk;
}

} // namespace

void setupWorldCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<WorldOptions>();
    // Holds the chosen action between the two levels of callbacks. Like lOptions it is shared,
    // because the callbacks run after this function has returned.
    auto lAction = std::make_shared<std::string>();
    auto* lCommand = vApp.add_subcommand(
        "world", "Run a program on the virtual brick's robot in a world, and grade the run");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel world run line --program follow.nxc --until half,start\n"
                     "  ostrel world run maze --program escape.rxe --until goal --png run.png\n"
                     "  ostrel world run arena --run \"python3 wander.py\" --timeout 30\n"
                     "  ostrel world check my.world\n"
                     "  ostrel world list");
    auto* lRun = lCommand->add_subcommand(
        "run", "Run a program in a world, on a clock of its own as fast as this computer goes "
               "(or with --run at real time), until the robot's centre visited the zones in "
               "order (exit 0) or the time-out (exit 1)");
    lRun->add_option("WORLD", lOptions->world,
                     "A built-in world (ostrel world list) or a world file")
        ->required();
    // Neither --program nor --run is marked required, since exactly one is needed; runWorld checks
    // that.
    lRun->add_option("--program", lOptions->program,
                     "The brick's program: an .rxe file, or NXC "
                     "source that nbc compiles first");
    lRun->add_option("--run", lOptions->run,
                     "A program on this computer that drives the robot at real time, through "
                     "the link in its OSTREL_LINK (run by the shell)");
    lRun->add_option("--until", lOptions->until, "Zones to visit in order, e.g. half,start");
    // The smallest time-out, 0.01 s, is 10 ms and so equals one kRunStep; the largest is one day.
    lRun->add_option("--timeout", lOptions->timeout, "Brick seconds before the run fails")
        ->capture_default_str()
        ->check(CLI::Range(0.01, 86400.0));
    lRun->add_option("--png", lOptions->png, "Draw the world and the robot's path into this PNG");
    lRun->callback([lAction] { *lAction = "run"; });
    auto* lCheck = lCommand->add_subcommand(
        "check", "Check a world file, saying on which line and why it is refused");
    // Writes to the same field as the WORLD of `run`, which works because require_subcommand(1)
    // lets one subcommand through.
    lCheck->add_option("WORLD", lOptions->world, "A world file")->required();
    lCheck->callback([lAction] { *lAction = "check"; });
    lCommand->add_subcommand("list", "List the built-in worlds and their zones")
        ->callback([lAction] { *lAction = "list"; });
    // Runs after the chosen subcommand's own callback, so lAction is already set. The last branch
    // is `list`, the one remaining action.
    lCommand->callback([lOptions, lAction, &vContext, &vExitCode] {
        if (*lAction == "run") {
            vExitCode = runWorld(*lOptions, vContext);
        } else if (*lAction == "check") {
            vExitCode = checkWorld(*lOptions, vContext);
        } else {
            vExitCode = listWorlds(vContext);
        }
    });
}

} // namespace Cli

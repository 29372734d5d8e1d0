/*
 * Starts, stops and shows programs on the brick, and passes "run" on to runProgramFile. The
 * subcommands' callbacks record an action in shared options, and runProgramCommand then connects
 * and carries it out. A start goes through two checks: the brick's answer to the request, then the
 * program's state shortly afterwards, since a file that cannot be loaded is accepted at first.
 * Brick status codes are turned into messages by lambdas given to checkLastExchange.
 */
#include "commands/program_command.h"

#include "support/brick_connection.h"
#include "support/brick_file_argument.h"
#include "support/command_output.h"
#include "support/program_end.h"
#include "support/program_run.h"

#include <ostrel/outcome.h>

#include <chrono>
#include <memory>

namespace Cli {
namespace {

// A brick answers START PROGRAM before it loads the file: a file it cannot load shows only in
// the program's state a moment later. Ostrel::ProgramStatus::Idle when the brick shows nothing
// of it within a short while (it may show an ended program no longer).
Ostrel::ProgramStatus startedAs(Ostrel::Block& vBlock, const std::string& vName,
                                const CommandContext& vContext) {
    constexpr auto kLoadTime = std::chrono::milliseconds(500);
    constexpr auto kInterval = std::chrono::milliseconds(20);
    const auto lGiveUp = std::chrono::steady_clock::now() + kLoadTime;
    // The loop counts by its schedule, not by the clock: with 20 ms steps in 500 ms it asks at
    // most 25 times. Advancing lDue from its last value keeps the time an exchange takes from
    // stretching the interval.
    for (auto lDue = std::chrono::steady_clock::now(); lDue < lGiveUp;) {
        const auto lState = vBlock.getProgramState();
        if (!lState) {
            break;
        }
        // The name must match as well, so that the state of another program is not taken for this
        // one's.
        if (lState->name == vName && lState->status != Ostrel::ProgramStatus::Idle) {
            return lState->status;
        }
        lDue += kInterval;
        // False means an interruption; the wait is given up and the answer is Idle, as when
        // nothing was seen.
        if (!vContext.interruption.sleepUntil(lDue)) {
            break;
        }
    }
    return Ostrel::ProgramStatus::Idle;
}

// START PROGRAM says "out of range" both when no file has the name and when the brick has no
// free handle to look for one: looking tells which.
bool noFreeHandle(Ostrel::Block& vBlock, const std::string& vName) {
    // The order matters: list makes a new exchange, and lastOutcome then describes that one. The
    // start's own outcome is replaced by it, so its status must be at hand before the call.
    return !vBlock.files().list(vName) && vBlock.getCommunication()->lastOutcome().brickStatus ==
                                              Comm::BrickStatus::kNoMoreHandles;
}

} // namespace

int runProgramCommand(const ProgramOptions& vOptions, const CommandContext& vContext) {
    // Handled before connecting, because runProgramFile gets just the context and no open block.
    if (vOptions.action == ProgramAction::Run) {
        return runProgramFile(vOptions.name, vOptions.wait, vContext);
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    switch (vOptions.action) {
    case ProgramAction::Start:
        lBlock->startProgram(vOptions.name);
        // Called with the brick's status to word the failure. For "out of range" it asks the brick
        // once more, so the connection must still be usable at this point.
        if (const int lFailure = checkLastExchange(*lBlock, vContext, [&](std::uint8_t vStatus) {
                if (vStatus == Comm::BrickStatus::kOutOfRange &&
                    noFreeHandle(*lBlock, vOptions.name)) {
                    return "the brick has no free file handle to open " + vOptions.name +
                           " (all 16 are open: a program's or other clients')";
                }
                // Reached with "out of range" only if a handle was free, so the name is what the
                // brick could not find. Other statuses get the general description.
                return vStatus == Comm::BrickStatus::kOutOfRange ||
                               vStatus == Comm::BrickStatus::kFileNotFound
                           ? "no program named " + vOptions.name +
                                 " on the brick; `ostrel files ls '*.rxe'` lists the programs"
                           : "the brick could not start " + vOptions.name + ": " +
                                 Comm::describeBrickStatus(vStatus);
            })) {
            return lFailure;
        }
        // Only Failed counts against the start. Idle means that nothing was seen in time, and a
        // short program may have ended already; both are reported as started.
        if (startedAs(*lBlock, vOptions.name, vContext) == Ostrel::ProgramStatus::Failed) {
            reportError(vContext, "the brick could not run " + vOptions.name + ": it " +
                                      programEndWords(Ostrel::ProgramStatus::Failed));
            return kExitFailed;
        }
        writeResult(vContext, JsonObject().addText("started", vOptions.name),
                    "started " + vOptions.name);
        return kExitOk;
    case ProgramAction::Stop:
        lBlock->stopProgram();
        if (const int lFailure = checkLastExchange(*lBlock, vContext, [](std::uint8_t vStatus) {
                // Only the "no program" status gets words of its own here; others return an empty
                // string.
                return vStatus == Comm::BrickStatus::kNoProgram
                           ? std::string("no program is running on the brick")
                           : std::string();
            })) {
            return lFailure;
        }
        writeResult(vContext, JsonObject().addFlag("stopped", true), "program stopped");
        return kExitOk;
    // Run has returned above, so Current is what goes on to the code after the switch.
    case ProgramAction::Current:
    case ProgramAction::Run: break;
    }
    std::string lName;
    lBlock->getCurrentProgramName(lName);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    JsonObject lJson;
    // An empty name means that no program runs. "running" is written in both cases, "program" only
    // with a name, so scripts can test the flag first.
    lJson.addFlag("running", !lName.empty());
    if (!lName.empty()) {
        lJson.addText("program", lName);
        writeResult(vContext, lJson, lName);
        return kExitOk;
    }
    // How the last program ended, while the brick still shows it; a brick that cannot say
    // (its IO maps laid out otherwise) just has no program running.
    std::string lText = "no program is running";
    const auto lLast = lBlock->getProgramState();
    // An unreadable state is no error here: the result then says just that no program is running,
    // without "last" and "ended".
    if (lLast && !lLast->name.empty()) {
        const char* lEnd = programEndWords(lLast->status);
        lJson.addText("last", lLast->name);
        lJson.addText("ended", programEndWord(lLast->status));
        lText += "; " + lLast->name + " " + lEnd;
    }
    writeResult(vContext, lJson, lText);
    return kExitOk;
}

void setupProgramCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared by the callbacks, which keep the options alive until parsing. The name field serves
    // two subcommands: a file on the brick for start, a local path for run.
    auto lOptions = std::make_shared<ProgramOptions>();
    auto* lCommand =
        vApp.add_subcommand("program", "Start or stop a program on the brick, or show which runs");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel program start Demo.rxe\n"
                     "  ostrel program run robot/wall_stop.nxc\n"
                     "  ostrel program current --json\n"
                     "  ostrel program stop");
    auto* lStart = lCommand->add_subcommand(
        "start", "Start a program file (the brick resets its motors and sensors)");
    // The validator refuses a bad brick file name during parsing, before a connection is made. The
    // local path of "run" has no such check here.
    lStart->add_option("NAME", lOptions->name, "Program file on the brick, e.g. Demo.rxe")
        ->required()
        ->check(brickFileNameValidator());
    lStart->callback([lOptions] { lOptions->action = ProgramAction::Start; });
    auto* lRun = lCommand->add_subcommand(
        "run", "Put a program on the brick and start it: an .rxe file, or NXC source that nbc "
               "compiles first (replaces a file of the same name, stops a running program); on a "
               "terminal, shows the brick's screen until the program ends or Ctrl-C stops it");
    lRun->add_option("FILE", lOptions->name, "Local .nxc or .rxe file")->required();
    lRun->add_flag("--wait", lOptions->wait,
                   "Follow the program to its end and say how it ended, also when the output is "
                   "no terminal (on a terminal it always does, showing the brick's screen)");
    lRun->callback([lOptions] { lOptions->action = ProgramAction::Run; });
    lCommand->add_subcommand("stop", "Stop the running program")->callback([lOptions] {
        lOptions->action = ProgramAction::Stop;
    });
    lCommand->add_subcommand("current", "Show the running program")->callback([lOptions] {
        lOptions->action = ProgramAction::Current;
    });
    // The subcommands' callbacks run first and say which action was asked for.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runProgramCommand(*lOptions, vContext); });
}

} // namespace Cli

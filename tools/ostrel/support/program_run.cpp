#include "support/program_run.h"

#include "commands/screen_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/local_file.h"
#include "support/motors_going.h"
#include "support/nxc_compile.h"
#include "support/program_end.h"
#include "support/terminal_text.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>
#include <ostrel/screen.h>

#include <chrono>

namespace Cli {
namespace {

bool endsWithNxc(const std::string& vPath) {
    if (vPath.size() < 4) {
        return false;
    }
    std::string lEnd = vPath.substr(vPath.size() - 4);
    for (char& lChar : lEnd) {
        lChar = static_cast<char>(lChar >= 'A' && lChar <= 'Z' ? lChar - 'A' + 'a' : lChar);
    }
    return lEnd == ".nxc";
}

// How long a brick may take to start a program it was asked to, before a follower that never
// saw it run takes it as ended.
constexpr auto kStartGrace = std::chrono::seconds(2);

// Follows the started program `vName` until the brick says it is no longer running: its
// screen redrawn above a status line with `vScreen`, its state polled alone otherwise.
int followProgram(Ostrel::Block& vBlock, const std::string& vName, bool vScreen,
                  const CommandContext& vContext, JsonObject vResult) {
    MotorsGoing lMotors(vBlock, vContext);
    for (int lPort = 0; lPort < 3; ++lPort) {
        lMotors.add(lPort);
    }
    const auto lInterrupted = [&] {
        // The brick resets its devices when the program stops; the motors are braked besides,
        // as every command that set them going does.
        vBlock.stopProgram();
        return lMotors.stopForInterruption();
    };
    Ostrel::Screen lScreen(vBlock.getCommunication());
    // A screenshot takes 15 exchanges, the program's state one.
    const auto lInterval = std::chrono::milliseconds(vScreen ? 200 : 50);
    const auto lStarted = std::chrono::steady_clock::now();
    if (vScreen) {
        vContext.out << "\x1b[2J";
    }
    bool lSeenRunning = false;
    Ostrel::ProgramStatus lEnd = Ostrel::ProgramStatus::Idle;
    for (auto lDue = lStarted;;) {
        if (vScreen) {
            const auto lShot = lScreen.read();
            if (!lShot) {
                return vContext.interruption.requested() ? lInterrupted()
                                                         : checkLastExchange(vBlock, vContext);
            }
            vContext.out << "\x1b[H" << halfBlocks(*lShot) << terminalText(vName)
                         << " running; Ctrl-C stops it\x1b[K" << std::flush;
        }
        const auto lState = vBlock.getProgramState();
        if (!lState) {
            return vContext.interruption.requested() ? lInterrupted()
                                                     : checkLastExchange(vBlock, vContext);
        }
        const bool lOurs = lState->name == vName;
        lSeenRunning = lSeenRunning || (lOurs && lState->status == Ostrel::ProgramStatus::Running);
        if (lOurs && lState->status != Ostrel::ProgramStatus::Running &&
            lState->status != Ostrel::ProgramStatus::Idle) {
            lEnd = lState->status;
            break;
        }
        // Idle: it ended and its end is shown and gone, or a brick is slow to start it.
        if (lState->status == Ostrel::ProgramStatus::Idle &&
            (lSeenRunning || std::chrono::steady_clock::now() - lStarted > kStartGrace)) {
            break;
        }
        lDue += lInterval;
        if (!vContext.interruption.sleepUntil(lDue)) {
            return lInterrupted();
        }
    }
    if (vScreen) {
        vContext.out << "\r\x1b[K";
    }
    vResult.addText("ended", programEndWord(lEnd));
    writeResult(vContext, vResult,
                vName + " " +
                    (lEnd == Ostrel::ProgramStatus::Idle
                         ? "is no longer running (the brick no longer shows how it ended)"
                         : programEndWords(lEnd)));
    return lEnd == Ostrel::ProgramStatus::Failed ? kExitFailed : kExitOk;
}

} // namespace

int runProgramFile(const std::string& vPath, bool vWait, const CommandContext& vContext) {
    const bool lNxc = endsWithNxc(vPath);
    std::string lName = baseName(vPath);
    if (lNxc) {
        lName = lName.substr(0, lName.size() - 4) + ".rxe";
    }
    if (const char* lProblem = Ostrel::fileNameProblem(lName)) {
        reportError(vContext, "'" + lName + "' cannot be a file on the brick: " + lProblem);
        return kExitUsage;
    }
    if (!Ostrel::isExecutableFileName(lName)) {
        reportError(vContext, "'" + vPath + "' is no program: give an .nxc or .rxe file");
        return kExitUsage;
    }
    std::vector<std::uint8_t> lProgram;
    const std::string lProblem =
        lNxc ? compileNxc(vPath, lProgram) : readLocalFile(vPath, lProgram);
    if (!lProblem.empty()) {
        reportError(vContext, lProblem);
        return kExitFailed;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // A brick only starts a program when none runs, and takes a new file only under a free
    // name: stop, remove, push, start. "No program" and "no such file" are no failures here.
    const auto lStatus = [&] { return lBlock->getCommunication()->lastOutcome().brickStatus; };
    if (!lBlock->stopProgram() && lStatus() != Comm::BrickStatus::kNoProgram) {
        return checkLastExchange(*lBlock, vContext);
    }
    auto lFiles = lBlock->files();
    if (!lFiles.remove(lName) && lStatus() != Comm::BrickStatus::kFileNotFound) {
        return checkLastExchange(*lBlock, vContext);
    }
    lFiles.upload(lName, lProgram);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    lBlock->startProgram(lName);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    JsonObject lResult;
    lResult.addText("started", lName).addNumber("size", lProgram.size()).addFlag("compiled", lNxc);
    const bool lScreen = vContext.terminal && !vContext.options.json;
    if (lScreen || vWait) {
        return followProgram(*lBlock, lName, lScreen, vContext, std::move(lResult));
    }
    writeResult(vContext, lResult,
                "started " + lName + " (" + std::to_string(lProgram.size()) + " bytes" +
                    (lNxc ? ", compiled by nbc)" : ")"));
    return kExitOk;
}

} // namespace Cli

/*
 * Lists, uploads, downloads and deletes files on the brick, with runFilesCommand behind all four
 * subcommands. What can go wrong on this computer, such as an unreadable source or an unwritable
 * target, is settled first; then the brick is connected and the work goes to list, push or pull,
 * while a delete is finished in place. The reason for a failure is taken from the block's last
 * outcome, so it has to be read before another exchange replaces it. Progress is drawn on the same
 * stream as the results, and therefore only on a terminal and without JSON.
 */
#include "commands/files_command.h"

#include "support/brick_connection.h"
#include "support/brick_file_argument.h"
#include "support/command_output.h"
#include "support/local_file.h"
#include "support/terminal_text.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

// The filled and the empty part of the bar add up to this many characters.
constexpr int kTransferBarWidth = 30;
using Comm::BrickStatus::kFileExists;
using Comm::BrickStatus::kFileNotFound;
using Comm::BrickStatus::kNoLinearSpace;
using Comm::BrickStatus::kNoSpace;

// A progress bar redrawn in place on a terminal; nothing otherwise.
Ostrel::TransferProgress progressBar(const CommandContext& vContext, const std::string& vName) {
    // An empty function means no progress is shown: the redrawn line would spoil JSON output or a
    // redirected file.
    if (!vContext.terminal || vContext.options.json) {
        return {};
    }
    // The name is copied into the callback, but vContext is held by reference and must outlive the
    // transfer.
    return [&vContext, vName](std::size_t vDone, std::size_t vTotal) {
        // 512 of 2048 bytes fill 512 * 30 / 2048 = 7 of the 30 places, rounded down. A total of 0
        // counts as full, which avoids dividing by zero. vDone must not exceed vTotal, or the
        // count of dots would turn negative.
        const int lFilled =
            vTotal == 0 ? kTransferBarWidth : static_cast<int>(vDone * kTransferBarWidth / vTotal);
        // The carriage return draws over the previous state. As no newline follows, the explicit
        // flush is what makes each step show at once.
        vContext.out << "\r" << terminalText(vName) << " [" << std::string(lFilled, '#')
                     << std::string(kTransferBarWidth - lFilled, '.') << "] " << vDone << "/"
                     << vTotal << " bytes" << std::flush;
    };
}

// Gives checkLastExchange its wording for the one status that means a mistyped name; another
// status yields an empty string.
StatusWords missingFile(const std::string& vName) {
    return [vName](std::uint8_t vStatus) {
        return vStatus == kFileNotFound
                   ? "no file named " + vName + " on the brick; `ostrel files ls` lists them"
                   : "";
    };
}

// Sizes needed are rounded up and free space down, so the figures never make a file look as if it
// fits. With 1500 bytes needed and 1100 free they read 2 KB and 1 KB, where plain division would
// show 1 KB for both.
std::string kilobytes(std::size_t vBytes, bool vRoundUp) {
    return std::to_string((vBytes + (vRoundUp ? 1023 : 0)) / 1024) + " KB";
}

// The brick says only that the file does not fit; how far it is from fitting helps decide
// what to delete.
int reportNoRoom(Ostrel::Block& vBlock, std::uint8_t vStatus, const std::string& vName,
                 std::size_t vSize, const CommandContext& vContext) {
    // This is a new exchange and replaces the last outcome, which is why the status is passed in.
    // If it fails, the report still goes out, with only the size needed.
    const auto lInfo = vBlock.getDeviceInfo();
    std::string lFigures = kilobytes(vSize, true) + " needed";
    if (lInfo) {
        lFigures += ", " + kilobytes(lInfo->freeFlash, false) + " free";
    }
    // Enough free flash in total and still a refusal means that the space is split up. For 30000
    // bytes with 40000 free the message says "in one piece" and gives 30 KB needed, 39 KB free.
    const bool lInPieces = lInfo && lInfo->freeFlash >= vSize;
    return reportRefusal(vContext, vStatus,
                         "not enough free flash" + std::string(lInPieces ? " in one piece" : "") +
                             " for " + vName + " (" + lFigures +
                             "); `ostrel files rm NAME` makes room");
}

// Moves off the bar's line so that the next message starts on its own. The terminal and JSON test
// must stay the same as in progressBar, or a blank line would appear where no bar was drawn.
void endProgress(const CommandContext& vContext, std::size_t vSize) {
    if (vContext.terminal && !vContext.options.json && vSize > 0) {
        vContext.out << "\n";
    }
}

int list(Ostrel::Block& vBlock, const FilesOptions& vOptions, const CommandContext& vContext) {
    const auto lFiles = vBlock.files().list(vOptions.pattern);
    // Only a missing list is a failure. An empty one prints nothing and still ends with kExitOk.
    if (!lFiles) {
        return checkLastExchange(vBlock, vContext);
    }
    for (const Ostrel::FileEntry& lFile : *lFiles) {
        std::string lSize = std::to_string(lFile.size);
        // Right-aligns sizes in seven columns: "512" gets four spaces in front. The comparison
        // keeps the unsigned subtraction from wrapping round for longer numbers, which are printed
        // unpadded.
        lSize.insert(0, lSize.size() < 7 ? 7 - lSize.size() : 0, ' ');
        writeResult(vContext,
                    JsonObject().addText("name", lFile.name).addNumber("size", lFile.size),
                    lSize + "  " + lFile.name);
    }
    return kExitOk;
}

int push(Ostrel::Block& vBlock, const FilesOptions& vOptions, const std::string& vName,
         const std::vector<std::uint8_t>& vContents, const CommandContext& vContext) {
    // What cannot fit is refused before anything is written or removed.
    const auto lInfo = vBlock.getDeviceInfo();
    if (!lInfo) {
        return checkLastExchange(vBlock, vContext);
    }
    // With --force this test is left out, since the file about to be replaced still takes up part
    // of the flash and the free figure does not count that room yet.
    if (vContents.size() > lInfo->freeFlash && !vOptions.force) {
        return reportNoRoom(vBlock, kNoSpace, vName, vContents.size(), vContext);
    }
    auto lFiles = vBlock.files();
    // The old file is removed first because the upload does not overwrite: a name already in use
    // comes back as kFileExists. Finding nothing to remove is fine; another failure ends the push
    // here.
    if (vOptions.force && !lFiles.remove(vName) &&
        vBlock.getCommunication()->lastOutcome().brickStatus != kFileNotFound) {
        return checkLastExchange(vBlock, vContext);
    }
    const bool lPushed = lFiles.upload(vName, vContents, progressBar(vContext, vName));
    // Called before looking at the result, so that an error message does not land on the end of
    // the bar.
    endProgress(vContext, vContents.size());
    if (!lPushed) {
        // Copied now, because reportNoRoom talks to the brick again and the last outcome would
        // then be about that exchange.
        const std::uint8_t lStatus = vBlock.getCommunication()->lastOutcome().brickStatus;
        if (lStatus == kFileExists) {
            return reportRefusal(vContext, lStatus,
                                 vName + " is already on the brick; --force replaces it");
        }
        // This can happen even after the check above has passed, as that one compares only the
        // total of free flash.
        if (lStatus == kNoSpace || lStatus == kNoLinearSpace) {
            return reportNoRoom(vBlock, lStatus, vName, vContents.size(), vContext);
        }
        // An interruption is recognised by the outcome's code, not by a brick status, and has its
        // own exit code.
        if (vBlock.getCommunication()->lastOutcome().code == Comm::OutcomeCode::Cancelled) {
            reportError(vContext, "interrupted; removed the partly written '" + vName + "'");
            return interruptedExitCode(vContext.interruption);
        }
        return checkLastExchange(vBlock, vContext);
    }
    writeResult(vContext, JsonObject().addText("name", vName).addNumber("size", vContents.size()),
                "pushed " + vName + " (" + byteCount(vContents.size()) + ")");
    return kExitOk;
}

int pull(Ostrel::Block& vBlock, const FilesOptions& vOptions, const std::string& vLocal,
         const CommandContext& vContext) {
    // The whole file is collected in memory and written only after the download has succeeded, so
    // a broken transfer never passes partial contents to writeLocalFile.
    const auto lContents =
        vBlock.files().download(vOptions.name, progressBar(vContext, vOptions.name));
    if (!lContents) {
        return checkLastExchange(vBlock, vContext, missingFile(vOptions.name));
    }
    endProgress(vContext, lContents->size());
    // The earlier checkWritable does not make this certain to succeed; the disk may fill up, for
    // instance.
    if (const std::string lProblem = writeLocalFile(vLocal, *lContents); !lProblem.empty()) {
        reportError(vContext, lProblem);
        return kExitFailed;
    }
    writeResult(vContext,
                JsonObject()
                    .addText("name", vOptions.name)
                    .addText("local", vLocal)
                    .addNumber("size", lContents->size()),
                "pulled " + vOptions.name + " into " + vLocal + " (" +
                    byteCount(lContents->size()) + ")");
    return kExitOk;
}

} // namespace

int runFilesCommand(const FilesOptions& vOptions, const CommandContext& vContext) {
    // Everything local is settled before the brick is touched.
    std::vector<std::uint8_t> lContents;
    // Working copies, because the defaults for both names are filled in below and vOptions is
    // const.
    std::string lName = vOptions.name;
    std::string lLocal = vOptions.local;
    if (vOptions.action == FilesAction::Push) {
        // A name typed by the user was checked during parsing, but one taken from the local path
        // was not, so it is checked here. For "build/Rover.rxe" the brick's name becomes
        // "Rover.rxe".
        if (lName.empty()) {
            lName = baseName(vOptions.local);
            if (const char* lProblem = Ostrel::fileNameProblem(lName)) {
                reportError(vContext, "file name '" + lName + "' " + lProblem +
                                          "; give the brick's name after the local file");
                return kExitUsage;
            }
        }
        if (const std::string lProblem = readLocalFile(vOptions.local, lContents);
            !lProblem.empty()) {
            reportError(vContext, lProblem);
            return kExitFailed;
        }
        if (lContents.empty()) {
            reportError(vContext, "'" + vOptions.local +
                                      "' is empty: the brick would keep it but could never "
                                      "open it again");
            return kExitFailed;
        }
    }
    if (vOptions.action == FilesAction::Pull) {
        // Without a LOCAL argument the brick's file name serves as a relative path, which puts the
        // file in the current directory.
        lLocal = lLocal.empty() ? vOptions.name : lLocal;
        // Tested before connecting, so that a bad target is found before the transfer and not
        // after it.
        if (const std::string lProblem = checkWritable(lLocal); !lProblem.empty()) {
            reportError(vContext, lProblem);
            return kExitFailed;
        }
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    switch (vOptions.action) {
    case FilesAction::List: return list(*lBlock, vOptions, vContext);
    case FilesAction::Push: return push(*lBlock, vOptions, lName, lContents, vContext);
    case FilesAction::Pull: return pull(*lBlock, vOptions, lLocal, vContext);
    // A delete needs no helper of its own and carries on below the switch.
    case FilesAction::Remove: break;
    }
    // The returned flag is not used; the check that follows judges the same exchange and has the
    // words for a missing file.
    lBlock->files().remove(vOptions.name);
    if (const int lFailure = checkLastExchange(*lBlock, vContext, missingFile(vOptions.name))) {
        return lFailure;
    }
    writeResult(vContext, JsonObject().addText("deleted", vOptions.name),
                "deleted " + vOptions.name);
    return kExitOk;
}

void setupFilesCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // One set of options serves all four subcommands and is kept alive by the callbacks, which run
    // after this function has returned.
    auto lOptions = std::make_shared<FilesOptions>();
    auto* lCommand = vApp.add_subcommand("files", "List, push, pull or delete files on the brick");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel files ls\n"
                     "  ostrel files ls \"*.rso\" --json\n"
                     "  ostrel files push build/Rover.rxe\n"
                     "  ostrel files push rover-v2.rxe Rover.rxe --force\n"
                     "  ostrel files pull Rover.rxe backup.rxe\n"
                     "  ostrel files rm Rover.rxe");
    auto* lList = lCommand->add_subcommand("ls", "List the files, or those matching a pattern");
    lList->add_option("PATTERN", lOptions->pattern, "*.*, name.*, *.ext or a name")
        ->check(brickFilePatternValidator());
    lList->callback([lOptions] { lOptions->action = FilesAction::List; });

    auto* lPush = lCommand->add_subcommand(
        "push", "Copy a local file onto the brick (programs are written as the brick runs them)");
    lPush->add_option("LOCAL", lOptions->local, "The local file")->required();
    // Left optional: an empty name is what tells runFilesCommand to use the local file's name.
    lPush->add_option("NAME", lOptions->name, "Its name on the brick (default: the local name)")
        ->check(brickFileNameValidator());
    lPush->add_flag("--force", lOptions->force, "Replace a file of that name on the brick");
    lPush->callback([lOptions] { lOptions->action = FilesAction::Push; });

    auto* lPull = lCommand->add_subcommand("pull", "Copy a file from the brick");
    // The order is the reverse of push: source first, then destination, so here the brick's name
    // comes before the local one.
    lPull->add_option("NAME", lOptions->name, "The file on the brick")
        ->required()
        ->check(brickFileNameValidator());
    lPull->add_option("LOCAL", lOptions->local, "Where to put it (default: its name, here)");
    lPull->callback([lOptions] { lOptions->action = FilesAction::Pull; });

    auto* lRemove = lCommand->add_subcommand("rm", "Delete a file on the brick");
    lRemove->add_option("NAME", lOptions->name, "The file on the brick")
        ->required()
        ->check(brickFileNameValidator());
    lRemove->callback([lOptions] { lOptions->action = FilesAction::Remove; });

    // Runs after the chosen subcommand's own callback, so the action is already set when
    // runFilesCommand reads it.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runFilesCommand(*lOptions, vContext); });
}

} // namespace Cli

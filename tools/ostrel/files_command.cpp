/*
 * Implements the `files` command: listing, pushing, pulling and deleting files on the brick.
 * setupFilesCommand binds the arguments to one shared FilesOptions, and each subcommand's callback
 * records its action there before the parent's callback calls runFilesCommand. That function
 * settles names and local files first, then connects and hands over to list, push or pull, or
 * deletes the file itself. Failed exchanges are turned into exit codes by checkLastExchange, which
 * looks at the block's latest exchange, so it has to be called before another one takes place.
 */
#include "files_command.h"

#include "brick_file_argument.h"
#include "local_file.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

constexpr int kTransferBarWidth = 30;
using Comm::BrickStatus::kFileExists;
using Comm::BrickStatus::kFileNotFound;

// A progress bar redrawn in place on a terminal; nothing otherwise.
Ostrel::TransferProgress progressBar(const CommandContext& vContext, const std::string& vName) {
    // The bar goes to the same stream as other output, so JSON mode gets an empty callback.
    // endProgress repeats this condition and the two must stay in step.
    if (!vContext.terminal || vContext.options.json) {
        return {};
    }
    // The context is captured by reference and must outlive the transfer; the name is copied.
    return [&vContext, vName](std::size_t vDone, std::size_t vTotal) {
        // With 50 of 200 bytes done, 50 * 30 / 200 gives 7 filled cells and 23 dots. An empty file
        // counts as complete, which also avoids dividing by zero. vDone must not exceed vTotal, or
        // the count of dots would go negative.
        const int lFilled =
            vTotal == 0 ? kTransferBarWidth : static_cast<int>(vDone * kTransferBarWidth / vTotal);
        vContext.out << "\r" << vName << " [" << std::string(lFilled, '#')
                     << std::string(kTransferBarWidth - lFilled, '.') << "] " << vDone << "/"
                     << vTotal << " bytes" << std::flush;
    };
}

// The bar leaves the cursor on its own line, so a newline is needed before the next message. Empty
// files get none.
void endProgress(const CommandContext& vContext, std::size_t vSize) {
    if (vContext.terminal && !vContext.options.json && vSize > 0) {
        vContext.out << "\n";
    }
}

int list(Ostrel::Block& vBlock, const FilesOptions& vOptions, const CommandContext& vContext) {
    const auto lFiles = vBlock.files().list(vOptions.pattern);
    if (!lFiles) {
        return checkLastExchange(vBlock, vContext);
    }
    for (const Ostrel::FileEntry& lFile : *lFiles) {
        std::string lSize = std::to_string(lFile.size);
        // Right-aligns the size in seven columns: "512" gets four leading spaces. The length test
        // keeps the unsigned subtraction from wrapping for longer numbers, which are printed in
        // full.
        lSize.insert(0, lSize.size() < 7 ? 7 - lSize.size() : 0, ' ');
        writeResult(vContext,
                    JsonObject().addText("name", lFile.name).addNumber("size", lFile.size),
                    lSize + "  " + lFile.name);
    }
    return kExitOk;
}

int push(Ostrel::Block& vBlock, const FilesOptions& vOptions, const std::string& vName,
         const std::vector<std::uint8_t>& vContents, const CommandContext& vContext) {
    auto lFiles = vBlock.files();
    // Forcing deletes the old file before the upload starts. A file that was not there is fine,
    // since there is nothing to replace; any other failure ends the push.
    if (vOptions.force && !lFiles.remove(vName) &&
        vBlock.getCommunication()->lastOutcome().brickStatus != kFileNotFound) {
        return checkLastExchange(vBlock, vContext);
    }
    const bool lPushed = lFiles.upload(vName, vContents, progressBar(vContext, vName));
    endProgress(vContext, vContents.size());
    if (!lPushed) {
        // Outcomes with their own message are picked out first; the rest go to checkLastExchange.
        if (vBlock.getCommunication()->lastOutcome().brickStatus == kFileExists) {
            reportError(vContext, "'" + vName + "' is already on the brick; --force replaces it");
            return kExitFailed;
        }
        if (vBlock.getCommunication()->lastOutcome().code == Comm::OutcomeCode::Cancelled) {
            reportError(vContext, "interrupted; removed the partly written '" + vName + "'");
            return interruptedExitCode(vContext.interruption);
        }
        return checkLastExchange(vBlock, vContext);
    }
    writeResult(vContext, JsonObject().addText("name", vName).addNumber("size", vContents.size()),
                "pushed " + vName + " (" + std::to_string(vContents.size()) + " bytes)");
    return kExitOk;
}

int pull(Ostrel::Block& vBlock, const FilesOptions& vOptions, const std::string& vLocal,
         const CommandContext& vContext) {
    const auto lContents =
        vBlock.files().download(vOptions.name, progressBar(vContext, vOptions.name));
    if (!lContents) {
        return checkLastExchange(vBlock, vContext);
    }
    endProgress(vContext, lContents->size());
    // The whole file is already in memory, so a failed download returns before anything is written
    // here. An empty string from the helper means success.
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
                    std::to_string(lContents->size()) + " bytes)");
    return kExitOk;
}

} // namespace

int runFilesCommand(const FilesOptions& vOptions, const CommandContext& vContext) {
    // Everything local is settled before the brick is touched.
    std::vector<std::uint8_t> lContents;
    std::string lName = vOptions.name;
    std::string lLocal = vOptions.local;
    if (vOptions.action == FilesAction::Push) {
        // Only a name derived from the local path is checked here, as one given by the user has
        // already passed the validator during parsing. For build/Rover.rxe the brick's name
        // becomes Rover.rxe.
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
    }
    if (vOptions.action == FilesAction::Pull) {
        // Without a local path the file keeps its brick name and lands in the current directory.
        // Checking that it can be written now avoids a transfer whose result could not be stored.
        lLocal = lLocal.empty() ? vOptions.name : lLocal;
        if (const std::string lProblem = checkWritable(lLocal); !lProblem.empty()) {
            reportError(vContext, lProblem);
            return kExitFailed;
        }
    }
    int lExitCode = kExitOk;
    // A null block means no connection, and lExitCode then holds the code to return.
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    switch (vOptions.action) {
    case FilesAction::List: return list(*lBlock, vOptions, vContext);
    case FilesAction::Push: return push(*lBlock, vOptions, lName, lContents, vContext);
    case FilesAction::Pull: return pull(*lBlock, vOptions, lLocal, vContext);
    // Removal leaves the switch and is carried out below.
    case FilesAction::Remove: break;
    }
    lBlock->files().remove(vOptions.name);
    // The outcome of the removal is read from the exchange itself; a nonzero code means it failed
    // and skips the success message.
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    writeResult(vContext, JsonObject().addText("deleted", vOptions.name),
                "deleted " + vOptions.name);
    return kExitOk;
}

void setupFilesCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // CLI11 keeps references to these fields and parses after this function has returned, so the
    // callbacks share ownership of the struct. The context and exit code are captured by reference
    // and must outlive parsing.
    auto lOptions = std::make_shared<FilesOptions>();
    auto* lCommand = vApp.add_subcommand("files", "List, push, pull or delete files on the brick");
    // Exactly one subcommand must be given, so the action is always set before the command runs.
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
    // NAME fills the same field for push, pull and rm. It is optional only here, and stays empty
    // when omitted, which runFilesCommand takes as a request for the local name.
    lPush->add_option("NAME", lOptions->name, "Its name on the brick (default: the local name)")
        ->check(brickFileNameValidator());
    lPush->add_flag("--force", lOptions->force, "Replace a file of that name on the brick");
    lPush->callback([lOptions] { lOptions->action = FilesAction::Push; });

    auto* lPull = lCommand->add_subcommand("pull", "Copy a file from the brick");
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

    // CLI11 runs a parsed subcommand's callback before its parent's, so the action is already
    // recorded when this one reads the options.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runFilesCommand(*lOptions, vContext); });
}

} // namespace Cli

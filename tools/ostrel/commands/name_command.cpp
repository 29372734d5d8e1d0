/*
 * Shows or changes the brick's name from the command line. CLI11 checks a new name while parsing,
 * then the command's callback picks between the two forms and calls runNameCommand, which
 * connects, talks to the brick and writes the result. A failed connection or exchange ends the run
 * early with its exit code, so a result is written only after the name has been read from the
 * brick, also when renaming.
 */
#include "commands/name_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"

#include <memory>

namespace Cli {
namespace {

// CLI11 takes the returned text as the error message and an empty string as acceptance.
std::string checkBrickName(const std::string& vName) {
    if (vName.empty()) {
        return "the name must not be empty";
    }
    if (utf8Characters(vName) > kMaxNameCharacters) {
        return "the brick keeps at most 15 characters";
    }
    return {};
}

} // namespace

std::size_t utf8Characters(const std::string& vText) {
    std::size_t lCount = 0;
    for (const char lChar : vText) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
        // characters: "é" is C3 A9, and A9 masked with C0 gives 80, which adds nothing.
        const bool lContinuation = (static_cast<unsigned char>(lChar) & 0xC0u) == 0x80u;
        lCount += lContinuation ? 0 : 1;
    }
    return lCount;
}

int runNameCommand(const NameOptions& vOptions, const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (vOptions.rename) {
        lBlock->setName(vOptions.newName);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        // The brick keeps what its character set holds ("?" for the rest): say what it took.
        std::string lHeld;
        lBlock->getName(lHeld);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        writeResult(vContext, JsonObject().addText("name", lHeld), "renamed the brick to " + lHeld);
        return kExitOk;
    }
    std::string lName;
    lBlock->getName(lName);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    writeResult(vContext, JsonObject().addText("name", lName), lName);
    return kExitOk;
}

void setupNameCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<NameOptions>();
    auto* lCommand = vApp.add_subcommand("name", "Show the brick's name, or rename the brick");
    auto* lNewName =
        lCommand->add_option("NEW", lOptions->newName, "New name, at most 15 characters")
            ->check(CLI::Validator(checkBrickName, "TEXT", "brick name"));
    lCommand->footer("Examples:\n  ostrel name\n  ostrel name Robbie");
    lCommand->callback([lOptions, lNewName, &vContext, &vExitCode] {
        // Whether NEW was given decides the form, not what newName holds.
        lOptions->rename = lNewName->count() > 0;
        vExitCode = runNameCommand(*lOptions, vContext);
    });
}

} // namespace Cli

/*
 * Gives commands one way to write results and errors and to turn a transport outcome into an exit
 * code. Under --json, errors are gathered in the context, and writeHeldErrors() later joins them
 * into a single object once the exit code is known. Without --json they go to the error stream at
 * once. The refusal's status byte travels beside the messages in the same context.
 */
#include "support/command_output.h"

#include "support/terminal_text.h"

#include <csignal>
#include <cstdio>
#include <ostream>

namespace Cli {

std::string byteCount(std::size_t vCount) {
    return std::to_string(vCount) + (vCount == 1 ? " byte" : " bytes");
}

std::string hexByte(std::uint8_t vByte) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vByte));
    return lText;
}

int exitCodeFor(const Comm::Outcome& vOutcome) {
    switch (vOutcome.code) {
    case Comm::OutcomeCode::Ok: return kExitOk;
    case Comm::OutcomeCode::BadLinkUri: return kExitUsage;
    case Comm::OutcomeCode::NotFound: return kExitNoBrick;
    // An outcome does not tell which signal cut it short, so SIGINT is assumed, giving 130.
    // checkLastExchange() has the interruption at hand and asks it instead.
    case Comm::OutcomeCode::Cancelled: return 128 + SIGINT;
    default: return kExitFailed;
    }
}

int checkLastExchange(const Ostrel::Block& vBlock, const CommandContext& vContext,
                      const StatusWords& vWords) {
    const auto lOutcome = vBlock.getCommunication()->lastOutcome();
    if (lOutcome.code == Comm::OutcomeCode::Cancelled) {
        reportError(vContext, "interrupted");
        return interruptedExitCode(vContext.interruption);
    }
    if (lOutcome.code == Comm::OutcomeCode::BrickStatus) {
        // An empty StatusWords function tests false, so callers may leave it out; the transport's
        // message then stands, as it does when the function returns "".
        const std::string lWords = vWords ? vWords(lOutcome.brickStatus) : "";
        return reportRefusal(vContext, lOutcome.brickStatus,
                             lWords.empty() ? lOutcome.message : lWords);
    }
    if (!lOutcome.ok()) {
        reportError(vContext, lOutcome.message);
    }
    return exitCodeFor(lOutcome);
}

int reportRefusal(const CommandContext& vContext, std::uint8_t vStatus,
                  const std::string& vMessage) {
    // A later refusal overwrites the byte of an earlier one, while the messages of both are kept.
    if (vContext.heldBrickStatus != nullptr) {
        *vContext.heldBrickStatus = vStatus;
    }
    reportError(vContext, vMessage);
    return kExitFailed;
}

void writeResult(const CommandContext& vContext, const JsonObject& vJson,
                 const std::string& vText) {
    vContext.out << (vContext.options.json ? vJson.str() : terminalText(vText)) << "\n";
}

void reportError(const CommandContext& vContext, const std::string& vMessage) {
    // Without a place to hold errors the message is written as plain text even under --json, so it
    // is not lost.
    if (vContext.options.json && vContext.heldErrors != nullptr) {
        vContext.heldErrors->push_back(vMessage);
        return;
    }
    vContext.err << "ostrel: " << terminalText(vMessage) << "\n";
}

void reportNote(const CommandContext& vContext, const std::string& vMessage) {
    // Notes are not held back: each is written at once as an object of its own.
    if (vContext.options.json) {
        vContext.err << JsonObject().addText("note", vMessage).str() << "\n";
        return;
    }
    vContext.err << "ostrel: note: " << terminalText(vMessage) << "\n";
}

void writeHeldErrors(const CommandContext& vContext, int vExitCode) {
    if (vContext.heldErrors == nullptr || vContext.heldErrors->empty()) {
        return;
    }
    std::string lMessage;
    for (const auto& lError : *vContext.heldErrors) {
        lMessage += (lMessage.empty() ? "" : "; ") + lError;
    }
    JsonObject lJson;
    lJson.addText("error", lMessage).addNumber("code", vExitCode);
    // The status is held as an int so that -1 can mean none while 0 remains a possible byte.
    if (vContext.heldBrickStatus != nullptr && *vContext.heldBrickStatus >= 0) {
        lJson.addText("brick_status",
                      hexByte(static_cast<std::uint8_t>(*vContext.heldBrickStatus)));
        *vContext.heldBrickStatus = -1;
    }
    vContext.err << lJson.str() << "\n";
    // Clearing the messages, and the status above, makes a second call write nothing and keeps old
    // errors out of the next object.
    vContext.heldErrors->clear();
}

int interruptedExitCode(const Interruption& vInterruption) {
    // SIGTERM is 15 and gives 143; with no signal recorded the code falls back to SIGINT's 130.
    return 128 + (vInterruption.signal() != 0 ? vInterruption.signal() : SIGINT);
}

} // namespace Cli

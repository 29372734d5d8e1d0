/*
 * Carries out what the commands share: picking and opening a link, turning transport outcomes into
 * exit codes, writing results and errors, and stopping motors. The usual path is connectBrick(), a
 * request on the Block, checkLastExchange() and then writeResult(). Failures are read from the
 * transport's last outcome, so it has to be checked before another exchange replaces it. Under
 * --json, errors gather in the context's list until writeHeldErrors() puts them out with the final
 * exit code.
 */
#include "cli_context.h"

#include "named_bricks.h"
#include "serve_command.h"
#include "suggestion.h"

#include <ostrel/motor.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace Cli {
namespace {

constexpr char kLinkVariable[] = "OSTREL_LINK";
constexpr char kSerialScheme[] = "serial://";
// Long enough for a braking motor to come to rest before it is let go.
constexpr std::chrono::milliseconds kBrakeTime{200};

struct LinkText {
    std::string text;
    bool fromEnvironment = false;
};

LinkText linkText(const GlobalOptions& vOptions) {
    if (!vOptions.link.empty()) {
        return {vOptions.link, false};
    }
    const char* lVariable = std::getenv(kLinkVariable);
    // A variable that is set but empty counts as unset, so the default link still applies.
    if (lVariable != nullptr && *lVariable != '\0') {
        return {lVariable, true};
    }
    return {"", false};
}

std::string whereFrom(const LinkText& vLink) {
    return vLink.fromEnvironment ? std::string(kLinkVariable) + "=" + vLink.text + ": " : "";
}

// A slip the transport's message cannot know about.
std::string uriHint(const std::string& vUri) {
    const std::string lScheme(kSerialScheme);
    if (vUri.rfind(lScheme, 0) == 0 && vUri.size() > lScheme.size() &&
        vUri[lScheme.size()] != '/') {
        return "; a device path needs three slashes: " + lScheme + "/" +
               vUri.substr(lScheme.size());
    }
    return "";
}

void traceTelegram(const CommandContext& vContext,
                   Comm::SerialCommunication::TraceDirection vDirection, const std::uint8_t* vBytes,
                   std::size_t vLength, const std::string& vLink) {
    const auto lSince = std::chrono::steady_clock::now() - vContext.start;
    char lTime[32];
    std::snprintf(lTime, sizeof lTime, "%10.3f ms",
                  std::chrono::duration<double, std::milli>(lSince).count());
    std::string lLine =
        std::string("trace ") + lTime + " " + vLink +
        (vDirection == Comm::SerialCommunication::TraceDirection::Sent ? " > " : " < ");
    for (std::size_t lIndex = 0; lIndex < vLength; ++lIndex) {
        char lByte[4];
        std::snprintf(lByte, sizeof lByte, "%02X", static_cast<unsigned>(vBytes[lIndex]));
        lLine += (lIndex == 0 ? "" : " ");
        lLine += lByte;
    }
    lLine += '\n';
    // The whole line is built before the lock is taken and then written in one piece, so lines
    // from several links don't mix and the lock is held only briefly.
    const std::lock_guard<std::mutex> lLock(vContext.traceLock);
    vContext.err << lLine;
}

} // namespace

const char kFreshSimNote[] = "sim:// is a fresh virtual brick for every command, with nothing "
                             "plugged in and every motor at rest; `ostrel sim` serves one that "
                             "keeps its state";

std::string chooseLink(const GlobalOptions& vOptions, std::string& vError) {
    const LinkText lLink = linkText(vOptions);
    if (lLink.text.empty()) {
        return "usb://";
    }
    // Anything with a scheme goes through unchecked, for openUri() to judge; bricks.conf is read
    // only for values without one.
    if (lLink.text.find("://") != std::string::npos) {
        return lLink.text;
    }
    if (lLink.text.front() == '/' || lLink.text.rfind("./", 0) == 0) {
        vError = whereFrom(lLink) + "'" + lLink.text + "' is a device path, not a link URI; use " +
                 kSerialScheme + lLink.text;
        return "";
    }
    std::string lConfigError;
    const auto lBricks = loadNamedBricks(lConfigError);
    if (!lConfigError.empty()) {
        vError = lConfigError;
        return "";
    }
    if (const NamedBrick* lBrick = findNamedBrick(lBricks, lLink.text)) {
        return lBrick->uri;
    }
    std::vector<std::string> lNames;
    lNames.reserve(lBricks.size());
    for (const auto& lBrick : lBricks) {
        lNames.push_back(lBrick.name);
    }
    const std::string lScheme = nearestWord(lLink.text, {"tcp", "usb", "bt", "serial", "sim"});
    vError =
        whereFrom(lLink) + "'" + lLink.text +
        "' is neither a link URI (tcp://HOST:PORT, usb://[SERIAL], bt://NAME, "
        "serial://PATH, sim://) nor a brick named in " +
        (namedBricksPath().empty() ? "bricks.conf" : namedBricksPath()) +
        (lScheme.empty() ? didYouMean(lLink.text, lNames) : "; did you mean `" + lScheme + "://`?");
    return "";
}

std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext& vContext, int& vExitCode) {
    std::string lError;
    const std::string lUri = chooseLink(vContext.options, lError);
    if (lUri.empty()) {
        reportError(vContext, lError);
        vExitCode = kExitUsage;
        return nullptr;
    }
    auto lBlock = std::make_unique<Ostrel::Block>();
    const auto lCommunication = lBlock->getCommunication();
    // Set before openUri(), so that any telegrams exchanged while opening are traced too.
    traceIfAsked(vContext, *lCommunication);
    if (!lCommunication->openUri(lUri)) {
        vExitCode = exitCodeFor(lCommunication->lastOutcome());
        // The transport knows only the URI, so the variable it came from is added here;
        // chooseLink() adds it to its own errors.
        reportError(vContext, whereFrom(linkText(vContext.options)) +
                                  lCommunication->lastOutcome().message + uriHint(lUri) +
                                  (vExitCode == kExitNoBrick ? "; " + virtualBrickHint() : ""));
        return nullptr;
    }
    watchForInterruption(vContext, *lCommunication);
    vExitCode = kExitOk;
    return lBlock;
}

void traceIfAsked(const CommandContext& vContext, Comm::SerialCommunication& vCommunication) {
    if (vContext.options.trace) {
        // The hook keeps a reference to the context, so the context has to outlive the transport's
        // use of the hook.
        vCommunication.setTraceHook(
            [&vContext](Comm::SerialCommunication::TraceDirection vDirection,
                        const std::uint8_t* vBytes, std::size_t vLength, const std::string& vLink) {
                traceTelegram(vContext, vDirection, vBytes, vLength, vLink);
            });
    }
}

void watchForInterruption(const CommandContext& vContext,
                          Comm::SerialCommunication& vCommunication) {
    // Until the link is open there is nothing to undo, and opening cannot be cut short.
    vContext.interruption.arm();
    // With the token attached, a wait cut short ends in a Cancelled outcome, which
    // checkLastExchange() turns into the signal's exit code.
    vCommunication.setCancellation(vContext.interruption.cancellation());
}

std::string virtualBrickHint() {
    return "no brick at hand? use the virtual one: --link sim://, or `ostrel sim` in one "
           "terminal and OSTREL_LINK=tcp://127.0.0.1:" +
           std::to_string(ServeOptions().port) + " in another";
}

bool onFreshSim(const CommandContext& vContext) {
    std::string lError;
    return chooseLink(vContext.options, lError) == "sim://";
}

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
    // The signal isn't known here, so this assumes Ctrl-C and gives 130. checkLastExchange()
    // handles Cancelled before it calls this, so that SIGTERM can give 143.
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
        // Calling an empty std::function would throw, so it is tested first; empty words fall back
        // to the transport's message.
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
    if (vContext.heldBrickStatus != nullptr) {
        *vContext.heldBrickStatus = vStatus;
    }
    reportError(vContext, vMessage);
    return kExitFailed;
}

void writeResult(const CommandContext& vContext, const JsonObject& vJson,
                 const std::string& vText) {
    vContext.out << (vContext.options.json ? vJson.str() : vText) << "\n";
}

void reportError(const CommandContext& vContext, const std::string& vMessage) {
    // Both are needed: without a list to hold them, errors go out at once as plain text even under
    // --json.
    if (vContext.options.json && vContext.heldErrors != nullptr) {
        vContext.heldErrors->push_back(vMessage);
        return;
    }
    vContext.err << "ostrel: " << vMessage << "\n";
}

void reportNote(const CommandContext& vContext, const std::string& vMessage) {
    if (vContext.options.json) {
        vContext.err << JsonObject().addText("note", vMessage).str() << "\n";
        return;
    }
    vContext.err << "ostrel: note: " << vMessage << "\n";
}

// Joins the held messages, so that "a" and "b" become the one error "a; b". The list is cleared
// afterwards, so a second call writes nothing unless new errors came in between.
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
    // The status is an int so that -1 can mean none while 0 to 255 all stay valid bytes.
    if (vContext.heldBrickStatus != nullptr && *vContext.heldBrickStatus >= 0) {
        lJson.addText("brickStatus", hexByte(static_cast<std::uint8_t>(*vContext.heldBrickStatus)));
        *vContext.heldBrickStatus = -1;
    }
    vContext.err << lJson.str() << "\n";
    vContext.heldErrors->clear();
}

// Works in passes over the ports: brake each, wait once, release each, then ask each for its
// state. The first failure returns at once, which leaves its outcome as the last one for the
// caller to report. With no ports it only sleeps and returns true.
bool brakeThenCoast(Ostrel::Block& vBlock, const std::vector<int>& vPorts) {
    const auto lCommunication = vBlock.getCommunication();
    std::vector<Ostrel::Motor> lMotors(vPorts.size());
    for (std::size_t lIndex = 0; lIndex < vPorts.size(); ++lIndex) {
        lMotors[lIndex].setCommunication(lCommunication);
        lMotors[lIndex].setPort(vPorts[lIndex]);
        lMotors[lIndex].setBrake(true);
        if (!lCommunication->lastOutcome().ok()) {
            return false;
        }
    }
    // One wait serves all the motors. It is a plain sleep because this also runs after an
    // interruption, when sleepUntil() would return early.
    std::this_thread::sleep_for(kBrakeTime);
    for (auto& lMotor : lMotors) {
        lMotor.setBrake(false);
        if (!lCommunication->lastOutcome().ok()) {
            return false;
        }
    }
    // The requests go without a reply; a reply to a later one says the brick took them in.
    for (auto& lMotor : lMotors) {
        if (!lMotor.getOutputState()) {
            return false;
        }
    }
    return true;
}

MotorsGoing::MotorsGoing(Ostrel::Block& vBlock, const CommandContext& vContext)
    : lBlock(vBlock), lContext(vContext) {
    // connectBrick() arms it as well, so arm() has to bear being called more than once.
    lContext.interruption.arm();
}

void MotorsGoing::add(int vPort) { lPorts.push_back(vPort); }

int MotorsGoing::stopForInterruption() {
    std::string lLetters;
    for (const int lPort : lPorts) {
        lLetters += (lLetters.empty() ? "" : ", ");
        // Ports 0 and 2 come out as "A, C".
        lLetters += static_cast<char>('A' + lPort);
    }
    // The exit code is the signal's either way; a failed stop shows only in the message.
    if (!brakeThenCoast(lBlock, lPorts)) {
        reportError(lContext, "interrupted, and could not stop motor " + lLetters + ": " +
                                  lBlock.getCommunication()->lastOutcome().message);
    } else {
        reportError(lContext,
                    "interrupted; stopped motor " + lLetters + " (braked, then coasting)");
    }
    return interruptedExitCode(lContext.interruption);
}

int interruptedExitCode(const Interruption& vInterruption) {
    // SIGINT is 2 and SIGTERM 15, which gives 130 and 143; with no signal recorded the result is
    // 130.
    return 128 + (vInterruption.signal() != 0 ? vInterruption.signal() : SIGINT);
}

} // namespace Cli

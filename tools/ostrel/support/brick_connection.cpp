/*
 * Turns the global options into an open connection to a brick, or into an error that says what to
 * write instead. The link text comes from the option or the environment, chooseLink() resolves it
 * to a URI, and connectBrick() opens that URI on a new Block. Tracing is attached before opening
 * and interruption after it, and that order matters. The origin of the link text is kept alongside
 * it, so that messages can name the environment variable when the mistake lies there.
 */
#include "support/brick_connection.h"

#include "commands/serve_command.h"
#include "support/command_output.h"
#include "support/named_bricks.h"
#include "support/suggestion.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace Cli {
namespace {

constexpr char kLinkVariable[] = "OSTREL_LINK";
constexpr char kSerialScheme[] = "serial://";

struct LinkText {
    std::string text;
    bool fromEnvironment = false;
};

LinkText linkText(const GlobalOptions& vOptions) {
    if (!vOptions.link.empty()) {
        return {vOptions.link, false};
    }
    const char* lVariable = std::getenv(kLinkVariable);
    // A variable that is set but empty counts as unset, so the default link applies.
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
        // Two hex digits and the terminating null fit in these four bytes.
        char lByte[4];
        std::snprintf(lByte, sizeof lByte, "%02X", static_cast<unsigned>(vBytes[lIndex]));
        lLine += (lIndex == 0 ? "" : " ");
        lLine += lByte;
    }
    lLine += '\n';
    // The line is complete, newline included, before the lock is taken, so the lock covers just
    // the write and lines from parallel connections do not mix.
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
        return lBrick->linkUri();
    }
    std::vector<std::string> lNames;
    lNames.reserve(lBricks.size());
    for (const auto& lBrick : lBricks) {
        lNames.push_back(lBrick.name);
    }
    // A near miss on a scheme takes precedence over similar brick names, which are tried only when
    // no scheme is close.
    const std::string lScheme = nearestWord(lLink.text, {"tcp", "usb", "bt", "serial", "sim"});
    vError =
        whereFrom(lLink) + "'" + lLink.text +
        "' is neither a link URI (tcp://HOST:PORT, usb://[SERIAL], bt://NAME, "
        "serial://PATH, sim://) nor a brick named in " +
        (namedBricksPath().empty() ? "bricks.conf" : namedBricksPath()) +
        (lScheme.empty() ? didYouMean(lLink.text, lNames) : "; did you mean `" + lScheme + "://`?");
    return "";
}

std::optional<NamedBrick> chosenNamedBrick(const GlobalOptions& vOptions) {
    const LinkText lLink = linkText(vOptions);
    if (lLink.text.empty() || lLink.text.find("://") != std::string::npos) {
        return std::nullopt;
    }
    // A configuration error is dropped here; chooseLink() is the one that reports it.
    std::string lConfigError;
    const auto lBricks = loadNamedBricks(lConfigError);
    const NamedBrick* lBrick = findNamedBrick(lBricks, lLink.text);
    // The entry is copied because the pointer leads into lBricks, which ends with this function.
    return lBrick != nullptr ? std::optional<NamedBrick>(*lBrick) : std::nullopt;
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
    // The hook is set before openUri() so that telegrams exchanged while opening can be traced
    // too.
    traceIfAsked(vContext, *lCommunication);
    if (!lCommunication->openUri(lUri)) {
        // The exit code is settled first because the message depends on it: the virtual brick is
        // suggested only when no brick was found, not for a malformed URI, which gives kExitUsage.
        vExitCode = exitCodeFor(lCommunication->lastOutcome());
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
    vCommunication.setCancellation(vContext.interruption.cancellation());
}

std::string virtualBrickHint() {
    // The port is read from a default ServeOptions, so the hint follows if that default changes.
    return "no brick at hand? use the virtual one: --link sim://, or `ostrel sim` in one "
           "terminal and OSTREL_LINK=tcp://127.0.0.1:" +
           std::to_string(ServeOptions().port) + " in another";
}

bool onFreshSim(const CommandContext& vContext) {
    std::string lError;
    return chooseLink(vContext.options, lError) == "sim://";
}

} // namespace Cli

#include "cli_context.h"

#include <ostream>

namespace Cli {

std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext& vContext, int& vExitCode) {
    auto lBlock = std::make_unique<Ostrel::Block>();
    const auto lCommunication = lBlock->getCommunication();
    const bool lOpen = vContext.options.link.empty()
                           ? lBlock->connect()
                           : lCommunication->openUri(vContext.options.link);
    if (!lOpen) {
        reportError(vContext, lCommunication->lastOutcome().message);
        vExitCode = exitCodeFor(lCommunication->lastOutcome());
        return nullptr;
    }
    vExitCode = kExitOk;
    return lBlock;
}

int exitCodeFor(const Comm::Outcome& vOutcome) {
    switch (vOutcome.code) {
    case Comm::OutcomeCode::Ok: return kExitOk;
    case Comm::OutcomeCode::BadLinkUri: return kExitUsage;
    case Comm::OutcomeCode::NotFound: return kExitNoBrick;
    default: return kExitFailed;
    }
}

int checkLastExchange(const Ostrel::Block& vBlock, const CommandContext& vContext) {
    const auto& lOutcome = vBlock.getCommunication()->lastOutcome();
    if (!lOutcome.ok()) {
        reportError(vContext, lOutcome.message);
    }
    return exitCodeFor(lOutcome);
}

void writeResult(const CommandContext& vContext, const JsonObject& vJson,
                 const std::string& vText) {
    vContext.out << (vContext.options.json ? vJson.str() : vText) << "\n";
}

void reportError(const CommandContext& vContext, const std::string& vMessage) {
    vContext.err << "ostrel: " << vMessage << "\n";
}

} // namespace Cli

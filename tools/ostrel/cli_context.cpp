#include "cli_context.h"

#include <ostream>

namespace Cli {

std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext &vContext, int &vExitCode) {
    auto lBlock = std::make_unique<Ostrel::Block>();
    const auto lCommunication = lBlock->getCommunication();
    const bool lOpen = vContext.options.link.empty()
                           ? lBlock->connect()
                           : lCommunication->openUri(vContext.options.link);
    if (!lOpen) {
        vContext.err << "ostrel: " << lCommunication->lastOutcome().message << "\n";
        vExitCode = exitCodeFor(lCommunication->lastOutcome());
        return nullptr;
    }
    vExitCode = kExitOk;
    return lBlock;
}

int exitCodeFor(const Comm::Outcome &vOutcome) {
    switch (vOutcome.code) {
    case Comm::OutcomeCode::Ok: return kExitOk;
    case Comm::OutcomeCode::BadLinkUri: return kExitUsage;
    case Comm::OutcomeCode::NotFound: return kExitNoBrick;
    default: return kExitFailed;
    }
}

} // namespace Cli

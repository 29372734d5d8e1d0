#include <ostrel/exchange_engine.h>

namespace Comm {
namespace {

class SteadyTime : public ExchangeEngine::TimeSource {
public:
    ExchangeEngine::Clock::time_point now() const override { return ExchangeEngine::Clock::now(); }
};

} // namespace

const ExchangeEngine::TimeSource& ExchangeEngine::steadyTime() {
    static const SteadyTime kSteady;
    return kSteady;
}

ExchangeEngine::Action ExchangeEngine::begin(const std::uint8_t* vTelegram, std::size_t vLength,
                                             std::chrono::milliseconds vReplyTimeout) {
    lRequest = vTelegram;
    lRequestLength = vLength;
    lTimeout = vReplyTimeout;
    lSawStray = false;
    lEndedOnTelegram = false;
    lLinkStatus = IoStatus::Ok;
    if (lUnclean) {
        lUnclean = false;
        lStage = Stage::Idle;
        return Action::Discard;
    }
    return settle();
}

ExchangeEngine::Action ExchangeEngine::discarded() { return settle(); }

ExchangeEngine::Action ExchangeEngine::settle() {
    if (!lOwed.full()) {
        return sendRequestOrProbe();
    }
    lStage = Stage::Room;
    lDeadline = lTime->now() + lTimeout;
    return Action::Receive;
}

// The answer would be taken for a reply still owed with its opcode: a probe's reply comes after
// every owed one and pays them.
ExchangeEngine::Action ExchangeEngine::sendRequestOrProbe() {
    if (lOwed.owes(lRequest[1])) {
        lProbe = lOwed.probe(lRequest[1]);
        return send(Stage::SendProbe, lProbe.data(), lProbe.size());
    }
    return send(Stage::SendRequest, lRequest, lRequestLength);
}

ExchangeEngine::Action ExchangeEngine::send(Stage vStage, const std::uint8_t* vTelegram,
                                            std::size_t vLength) {
    lStage = vStage;
    lToSend = vTelegram;
    lToSendLength = vLength;
    return Action::Send;
}

ExchangeEngine::Action ExchangeEngine::sent(IoStatus vStatus) {
    if (vStatus != IoStatus::Ok) {
        return finish(Ending::SendFailed, vStatus);
    }
    switch (lStage) {
    case Stage::SendProbe: return await(Stage::Probe, lProbe[1]);
    default: return await(Stage::Answer, lRequest[1]);
    }
}

ExchangeEngine::Action ExchangeEngine::await(Stage vStage, std::uint8_t vOpcode) {
    lStage = vStage;
    lAwaited = vOpcode;
    lDeadline = lTime->now() + lTimeout;
    lSawStray = false;
    lEndedOnTelegram = false;
    return Action::Receive;
}

ExchangeEngine::Action ExchangeEngine::received(IoStatus vStatus, const std::uint8_t* vTelegram,
                                                std::size_t vLength) {
    if (lStage == Stage::Room) {
        return leaveRoom(vStatus, vTelegram, vLength);
    }
    if (vStatus == IoStatus::Timeout) {
        return giveUp(Ending::Unanswered);
    }
    if (vStatus != IoStatus::Ok) {
        // Broken framing may have eaten the reply, or it may still come.
        lUnclean = true;
        return giveUp(Ending::ReceiveFailed, vStatus);
    }
    switch (lOwed.sort(vTelegram, vLength, lAwaited)) {
    case OwedReplies::Sorted::Answer:
        if (lStage == Stage::Answer) {
            return finish(Ending::Answered);
        }
        return send(Stage::SendRequest, lRequest, lRequestLength);
    case OwedReplies::Sorted::Stray:
        lSawStray = true;
        lUnclean = true;
        break;
    case OwedReplies::Sorted::Owed: break;
    }
    // A peer that never stops sending must not hold the exchange past its deadline.
    if (lTime->now() >= lDeadline) {
        lEndedOnTelegram = true;
        return giveUp(Ending::Unanswered);
    }
    return Action::Receive;
}

// Waiting for room in a full ledger: any reply that pays a debt makes it; a garbled telegram
// pays none, but the link may still bring one.
ExchangeEngine::Action ExchangeEngine::leaveRoom(IoStatus vStatus, const std::uint8_t* vTelegram,
                                                 std::size_t vLength) {
    if (vStatus == IoStatus::Timeout) {
        return finish(Ending::LedgerFull);
    }
    if (vStatus != IoStatus::Ok && vStatus != IoStatus::Malformed) {
        return finish(Ending::ReceiveFailed, vStatus);
    }
    if (vStatus == IoStatus::Ok) {
        lOwed.sort(vTelegram, vLength, -1);
        if (!lOwed.full()) {
            return sendRequestOrProbe();
        }
    }
    if (lTime->now() >= lDeadline) {
        return finish(Ending::LedgerFull);
    }
    return Action::Receive;
}

ExchangeEngine::Action ExchangeEngine::cancel() {
    if (lStage == Stage::Room) {
        return finish(Ending::Cancelled);
    }
    return giveUp(Ending::Cancelled);
}

// However the wait for a reply ends without it, what was sent is owed from then on, so that its
// reply is never taken for a later request's.
ExchangeEngine::Action ExchangeEngine::giveUp(Ending vEnding, IoStatus vStatus) {
    if (lStage == Stage::Probe || lStage == Stage::Answer) {
        lOwed.owe(lAwaited);
    }
    return finish(vEnding, vStatus);
}

ExchangeEngine::Action ExchangeEngine::finish(Ending vEnding, IoStatus vStatus) {
    lStage = Stage::Idle;
    lEnding = vEnding;
    lLinkStatus = vStatus;
    return Action::Done;
}

void ExchangeEngine::reset() {
    lOwed.clear();
    lUnclean = false;
    lStage = Stage::Idle;
}

} // namespace Comm

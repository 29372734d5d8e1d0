#include "devices/motor/move_watch.h"

#include "devices/motor/output_request.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace Ostrel {
namespace {

// Long enough for a braking motor to come to rest before it is let go.
constexpr std::chrono::milliseconds kBrakeTime{200};
// Once a limited move is due to end, the brick is asked once per cycle of its output module.
constexpr std::chrono::milliseconds kNearTheEnd{1};

// When to ask next about a limited move, at most `vNext`: when the count, going at the rate
// seen between the last two polls, reaches the target. The target is the count the wait first
// saw plus the limit, which is where the move ends when the wait starts as the move does (the
// common case); a wait that starts later only puts the target farther, and then the polls keep
// to the period.
std::chrono::microseconds dueAt(std::chrono::microseconds vNext, std::chrono::microseconds vNow,
                                double vRemaining, double vRate) {
    if (vRemaining <= 0) {
        return std::min(vNext, vNow + kNearTheEnd);
    }
    if (vRate <= 0) {
        return vNext;
    }
    const auto lEta = vNow + std::chrono::microseconds(static_cast<long long>(vRemaining / vRate));
    return std::min(vNext, std::max(lEta, vNow + kNearTheEnd));
}

} // namespace

MoveResult watchMove(Comm::SerialCommunication& vCommunication, int vPort, const MoveWait& vWait) {
    const auto lStart = vCommunication.brickTime();
    const auto lDeadline = lStart + vWait.timeLimit;
    auto lNextPoll = lStart;
    auto lLastChange = lStart;
    MoveResult lResult;
    bool lFirst = true;
    // For a limited move: where its count ends, and the last poll's count and time.
    std::optional<double> lTarget;
    double lLastCount = 0;
    auto lLastAt = lStart;
    for (;;) {
        if (vCommunication.cancelled()) {
            vCommunication.recordCancelled();
            lResult.end = MoveEnd::Failed;
            return lResult;
        }
        const auto lState = OutputRequest::read(vCommunication, vPort);
        const auto lNow = vCommunication.brickTime();
        if (!lState) {
            lResult.end = MoveEnd::Failed;
            return lResult;
        }
        // The count only counts as standing still while the brick drives the motor.
        if (lFirst || !lState->isPowered() || lState->tachoCount != lResult.state.tachoCount) {
            lLastChange = lNow;
        }
        const double lCount = lState->tachoCount;
        const double lSign = lState->power < 0 ? -1 : 1;
        if (lFirst && lState->isPowered() && lState->tachoLimit > 0) {
            lTarget = lCount + lSign * static_cast<double>(lState->tachoLimit);
        }
        const double lRate =
            lFirst || lNow <= lLastAt
                ? 0
                : lSign * (lCount - lLastCount) / static_cast<double>((lNow - lLastAt).count());
        lLastCount = lCount;
        lLastAt = lNow;
        lFirst = false;
        lResult.state = *lState;
        if (vWait.onPoll && !vWait.onPoll(*lState)) {
            lResult.end = MoveEnd::Cancelled;
            return lResult;
        }
        if (!lState->isPowered()) {
            lResult.end = MoveEnd::Done;
            return lResult;
        }
        if (vWait.stallWindow.count() > 0 && lNow - lLastChange >= vWait.stallWindow) {
            lResult.end = MoveEnd::Stalled;
            return lResult;
        }
        if (lNow >= lDeadline) {
            lResult.end = MoveEnd::TimeLimit;
            return lResult;
        }
        // Polls keep to the period whatever an exchange costs, and the last one falls on the
        // deadline rather than a period past it.
        lNextPoll = std::max(lNextPoll + kMovePollPeriod, lNow);
        if (lTarget) {
            lNextPoll = dueAt(lNextPoll, lNow, lSign * (*lTarget - lCount), lRate);
        }
        if (!vCommunication.letTimePass(std::min(lNextPoll, lDeadline) - lNow)) {
            vCommunication.recordCancelled();
            lResult.end = MoveEnd::Failed;
            return lResult;
        }
    }
}

void stopWhenCancelled(Comm::SerialCommunication& vCommunication, const MoveResult& vResult,
                       std::initializer_list<int> vPorts) {
    if (vResult.end != MoveEnd::Failed ||
        vCommunication.lastOutcome().code != Comm::OutcomeCode::Cancelled) {
        return;
    }
    for (const int lPort : vPorts) {
        OutputRequest::send(vCommunication, lPort, OutputRequest::brake());
    }
    // Real time: the link's own time passes no more once the wait is cancelled.
    std::this_thread::sleep_for(kBrakeTime);
    for (const int lPort : vPorts) {
        OutputRequest::send(vCommunication, lPort, OutputRequest::Settings{});
    }
    vCommunication.recordCancelled();
}

} // namespace Ostrel

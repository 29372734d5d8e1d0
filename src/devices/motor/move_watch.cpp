#include "devices/motor/move_watch.h"

#include "devices/motor/output_request.h"

#include <algorithm>
#include <thread>

namespace Ostrel {
namespace {

// Long enough for a braking motor to come to rest before it is let go.
constexpr std::chrono::milliseconds kBrakeTime{200};

} // namespace

MoveResult watchMove(Comm::SerialCommunication& vCommunication, int vPort, const MoveWait& vWait) {
    const auto lStart = vCommunication.brickTime();
    const auto lDeadline = lStart + vWait.timeLimit;
    auto lNextPoll = lStart;
    auto lLastChange = lStart;
    MoveResult lResult;
    bool lFirst = true;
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

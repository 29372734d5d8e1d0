#include "devices/motor/move_watch.h"

#include "devices/motor/output_request.h"

#include <algorithm>

namespace Ostrel {

MoveResult watchMove(Comm::SerialCommunication& vCommunication, int vPort, const MoveWait& vWait) {
    const auto lStart = vCommunication.brickTime();
    const auto lDeadline = lStart + vWait.timeLimit;
    auto lNextPoll = lStart;
    auto lLastChange = lStart;
    MoveResult lResult;
    bool lFirst = true;
    for (;;) {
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
        vCommunication.letTimePass(std::min(lNextPoll, lDeadline) - lNow);
    }
}

} // namespace Ostrel

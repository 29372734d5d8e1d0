#include "vm/program.h"

#include "vm/interpreter.h"

namespace Sim {
namespace Vm {

Program::Program(RxeImage vImage, std::uint32_t vTick)
    : lCode(std::move(vImage.code)), lData(vImage), lClumps(vImage, lCode.starts), lCalls(vTick) {}

Program::State Program::runTick(BrickState& vState, std::uint32_t vTick, int vBudget) {
    if (lState != State::Running) {
        return lState;
    }
    lClumps.wake(vTick);
    Interpreter lInterpreter(lCode, lData, lClumps, lPorts, lCalls, vState, vTick);
    int lBudget = vBudget;
    for (;;) {
        if (!lClumps.hasReady()) {
            if (!lClumps.hasResting()) {
                lState = State::Finished;
            }
            return lState;
        }
        const int lStatus = lInterpreter.runClump(lBudget, lExecuted);
        if (lStatus < 0) {
            lError = lStatus;
            lState = State::Failed;
            return lState;
        }
        if (lStatus == kStop) {
            lState = State::Finished;
            return lState;
        }
        if (lStatus == kRotate || lStatus == kTimesUp) {
            lClumps.rotate();
        }
        if (lStatus == kTimesUp) {
            return lState;
        }
    }
}

} // namespace Vm
} // namespace Sim

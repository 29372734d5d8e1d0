// Arbitrary .rxe files: the loader takes each apart or refuses it, and whatever it takes runs
// for a while on a brick of its own. Neither may crash, read or write out of bounds, or hang.
#include "firmware/brick_state.h"
#include "vm/program.h"
#include "vm/rxe_image.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    Sim::Vm::RxeImage lImage;
    if (Sim::Vm::loadRxe(vData, vSize, lImage) != Sim::Vm::kNoError) {
        return 0;
    }
    auto lState = std::make_unique<Sim::BrickState>();
    Sim::Vm::Program lProgram(std::move(lImage), 0);
    for (std::uint32_t lTick = 1; lTick <= 50; ++lTick) {
        if (lProgram.runTick(*lState, lTick) != Sim::Vm::Program::State::Running) {
            break;
        }
    }
    return 0;
}

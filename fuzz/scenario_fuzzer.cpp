// Any bytes as a scenario file: every one is applied or refused with a reason that names the
// source, whatever its lines, NUL bytes or length, and the brick it leaves still answers.
#include "scenario.h"

#include <ostrel/sim/virtual_brick.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    Sim::VirtualBrick lBrick{std::make_shared<Sim::ManualClock>()};
    std::istringstream lScenario(std::string(reinterpret_cast<const char*>(vData), vSize));
    const std::string lWhy = Serve::applyScenario(lBrick, lScenario, "fuzz");
    if (!lWhy.empty() && lWhy.rfind("fuzz:", 0) != 0) {
        std::abort();
    }
    const std::uint8_t kBattery[] = {0x00, 0x0B};
    std::uint8_t lReply[64];
    if (lBrick.handleTelegram(kBattery, sizeof kBattery, lReply) != 5) {
        std::abort();
    }
    return 0;
}

// Any text as a world file: the reader must refuse it with its line and why, or load a world
// the robot can then drive in for a while without fault.
#include <ostrel/sim/virtual_brick.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    const std::string lText(reinterpret_cast<const char*>(vData), vSize);
    auto lClock = std::make_shared<Sim::ManualClock>();
    Sim::VirtualBrick lBrick(lClock);
    const std::string lWhy = lBrick.loadWorldText(lText, "fuzz.world");
    if (!lWhy.empty()) {
        if (lWhy.rfind("fuzz.world:", 0) != 0 || lBrick.hasWorld()) {
            std::abort(); // a refusal names the file (and mostly its line), and loads nothing
        }
        return 0;
    }
    // Both wheels of the default robot forward at 75 (SETOUTPUTSTATE, MOTORON, running).
    for (std::uint8_t lPort : {1, 2}) {
        const std::uint8_t lDrive[] = {0x80, 0x04, lPort, 75, 0x01, 0, 0, 0x20, 0, 0, 0, 0};
        std::uint8_t lReply[64];
        lBrick.handleTelegram(lDrive, sizeof lDrive, lReply);
    }
    lClock->pass(std::chrono::milliseconds(200));
    const auto lPose = lBrick.robotPose();
    if (!lPose || !(lPose->heading >= 0 && lPose->heading < 360)) {
        std::abort();
    }
    lBrick.worldPng(64, true);
    return 0;
}

#include "commands/demo_command.h"

#include "demo_robot.h"
#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/motors_going.h"

#include <ostrel/sim/in_process_link.h>

#include <cstdlib>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

constexpr int kDemoLeftWheel = 1;  // output B
constexpr int kDemoRightWheel = 2; // output C

std::unique_ptr<Ostrel::Block> connectDemoWorld(const CommandContext& vContext, int& vExitCode) {
    auto lWorld = std::make_shared<Sim::VirtualBrick>();
    const std::string lWhy = Demo::setUpWorld(*lWorld);
    if (!lWhy.empty()) {
        reportError(vContext, "the demo's world: " + lWhy);
        vExitCode = kExitFailed;
        return nullptr;
    }
    auto lBlock = std::make_unique<Ostrel::Block>();
    if (!lBlock->getCommunication()->openLink(Sim::makeLink(lWorld))) {
        vExitCode = checkLastExchange(*lBlock, vContext);
        return nullptr;
    }
    watchForInterruption(vContext, *lBlock->getCommunication());
    vExitCode = kExitOk;
    return lBlock;
}

} // namespace

int runDemoCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    // The demo drives a robot until it sees a wall: only a brick named for it on the command line
    // is driven, never one OSTREL_LINK names for every other command (a robot on a desk, or a
    // served brick with no wall in its world, would drive on until the demo gives up).
    const bool lOwnWorld = vContext.options.link.empty();
    if (lOwnWorld && std::getenv("OSTREL_LINK") != nullptr) {
        reportNote(vContext, "the demo runs on a virtual brick of its own; give --link to drive "
                             "the brick OSTREL_LINK names");
    }
    auto lBlock =
        lOwnWorld ? connectDemoWorld(vContext, lExitCode) : connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    MotorsGoing lGoing(*lBlock, vContext);
    lGoing.add(kDemoLeftWheel);
    lGoing.add(kDemoRightWheel);
    const bool lSaw = Demo::runRobot(
        *lBlock,
        [&vContext](const std::string& vLine) {
            writeResult(vContext, JsonObject().addText("step", vLine), vLine);
            vContext.out << std::flush;
        },
        [&vContext](std::chrono::milliseconds vTime) {
            return vContext.interruption.pause(vTime);
        });
    if (vContext.interruption.requested()) {
        return lGoing.stopForInterruption();
    }
    if (!lSaw) {
        reportError(vContext, "the demo needs an ultrasonic sensor on port 4 that answers; "
                              "not driving");
        return kExitFailed;
    }
    return checkLastExchange(*lBlock, vContext);
}

void setupDemoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "demo", "Run the demo robot: drive to a wall, back off, turn (virtual brick by default)");
    lCommand->footer("The robot has wheels on B and C, a touch sensor on 1 and an ultrasonic\n"
                     "sensor on 4. Without --link it runs in a simulated world, whatever\n"
                     "OSTREL_LINK says.\n"
                     "Examples:\n"
                     "  ostrel demo\n"
                     "  ostrel demo --link usb://");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runDemoCommand(vContext); });
}

} // namespace Cli

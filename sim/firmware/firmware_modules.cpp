#include "firmware/firmware_modules.h"

#include <iterator>

namespace Sim {
namespace {

// In the order of the firmware's module table. The IO map sizes are those of the 1.29
// firmware's structures as its ARM build lays them out: the display's holds the screen at
// offset 119 (800 bytes) and the popup screen after it; the button's holds each button's
// state at 32-35; the command module's holds the 1 ms tick at 20 and the program's 32 KB
// memory pool.
constexpr FirmwareModule kModules[] = {
    {"Comm.mod", 0x00050001, 1896},    {"Input.mod", 0x00030001, 416},
    {"Button.mod", kButtonModule, 36}, {"Display.mod", kDisplayModule, 1720},
    {"Loader.mod", 0x00090001, 8},     {"Low Speed.mod", 0x000B0001, 167},
    {"Output.mod", 0x00020001, 100},   {"Sound.mod", 0x00080001, 30},
    {"IOCtrl.mod", 0x00060001, 2},     {"Command.mod", kCommandModule, 32828},
    {"Ui.mod", kUiModule, 40},
};

} // namespace

const FirmwareModule* firmwareModules() { return kModules; }

std::size_t firmwareModuleCount() { return std::size(kModules); }

const FirmwareModule* firmwareModule(std::uint32_t vId) {
    for (const FirmwareModule& lModule : kModules) {
        if (lModule.id == vId) {
            return &lModule;
        }
    }
    return nullptr;
}

} // namespace Sim

#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/module_maps.h"

namespace Sim {

/// One module of the brick's firmware as the loader lists it: the name it reports (with
/// ".mod"), its id, and the size of its IO map, the block of its live state READ IO MAP and
/// WRITE IO MAP reach. The firmware reports every module's own size as 0.
struct FirmwareModule {
    const char* name;
    std::uint32_t id;
    std::uint16_t ioMapSize;
};

constexpr std::uint32_t kDisplayModule = Ostrel::ModuleMaps::Display::kModule;
constexpr std::uint32_t kButtonModule = 0x00040001;
constexpr std::uint32_t kUiModule = Ostrel::ModuleMaps::Ui::kModule;
constexpr std::uint32_t kCommandModule = Ostrel::ModuleMaps::Command::kModule;
/// Where the command module's IO map holds the brick's 1 ms tick (4 bytes).
constexpr std::size_t kCommandTickOffset = Ostrel::ModuleMaps::Command::kTick;
/// The last program's status (ProgramStatus) and its file name field in that map.
constexpr std::size_t kCommandStatusOffset = Ostrel::ModuleMaps::Command::kProgramStatus;
constexpr std::size_t kCommandFileNameOffset = Ostrel::ModuleMaps::Command::kFileName;
constexpr std::size_t kCommandFileNameBytes = 20;

/// The modules of firmware 1.29 in the order the loader searches them.
const FirmwareModule* firmwareModules();
std::size_t firmwareModuleCount();
/// The module with id `vId`, or nullptr.
const FirmwareModule* firmwareModule(std::uint32_t vId);

} // namespace Sim

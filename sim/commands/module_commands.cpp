// Firmware modules and their IO maps.
#include "commands/command_handlers.h"
#include "commands/program_commands.h"

#include <ostrel/outcome.h>

#include "firmware/brick_menu.h"
#include "firmware/module_io_maps.h"
#include "firmware/port_map_sync.h"
#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <cstring>

namespace Sim::Handlers {
namespace {

namespace Op = Ostrel::Op;
namespace Layout = Ostrel::Layout;

using Comm::BrickStatus::kModuleNotFound;
using Comm::BrickStatus::kNoMoreHandles;
using Comm::BrickStatus::kOutOfBoundary;
using Comm::BrickStatus::kSuccess;

// The loader keeps one module search, whose handle byte is always 0. It goes on from where
// it stood whether or not it was opened or has been closed, and stays taken after it found
// nothing until CLOSE MODULE HANDLE.
std::size_t nextModuleMatch(BrickState& vState, Reply& vReply) {
    namespace Fields = Layout::RequestModule;
    const FirmwareModule* lModules = firmwareModules();
    while (vState.moduleSearchNext < firmwareModuleCount()) {
        const FirmwareModule& lModule = lModules[vState.moduleSearchNext++];
        if (matchesPattern(lModule.name, vState.moduleSearchPattern)) {
            std::copy_n(lModule.name, std::min(std::strlen(lModule.name), Op::kFileNameField),
                        vReply.body() + Fields::kName);
            Fields::kId.put(vReply.body(), lModule.id);
            Fields::kIoMapSize.put(vReply.body(), lModule.ioMapSize);
            return vReply.status(kSuccess);
        }
    }
    return vReply.status(kModuleNotFound);
}

// What a READ IO MAP or WRITE IO MAP asks for: the module, the offset, and the count as far
// as a telegram with a head of `vHead` bytes carries it on the link.
struct MapRange {
    std::uint32_t id;
    std::size_t offset;
    std::size_t count;
};

MapRange rangeAsked(const Command& vCommand, std::size_t vHead) {
    namespace Fields = Layout::IoMap;
    const std::uint8_t* lBody = vCommand.body();
    return {Fields::kModule.get(lBody), Fields::kOffset.get(lBody),
            std::min<std::size_t>(Fields::kCount.get(lBody),
                                  bufferSize(vCommand.state.channel) - vHead)};
}

// The module's map brought up to date, the module named in the reply; nullptr when the brick
// has no such module or the range runs past its map (the status says which).
std::vector<std::uint8_t>* mapFor(const Command& vCommand, const MapRange& vRange, Reply& vReply,
                                  std::uint8_t& vStatus) {
    Layout::IoMap::kReplyModule.put(vReply.body(), vRange.id);
    const FirmwareModule* lModule = firmwareModule(vRange.id);
    if (lModule == nullptr) {
        vStatus = kModuleNotFound;
        return nullptr;
    }
    if (vRange.offset + vRange.count > lModule->ioMapSize) {
        vStatus = kOutOfBoundary;
        return nullptr;
    }
    BrickState& lState = vCommand.state;
    if (vRange.id == kDisplayModule) {
        // What the brick shows first; what the host draws then goes over it.
        refreshScreen(lState);
    }
    layOutPortMap(lState, vRange.id, vCommand.now);
    layOutModuleMap(lState, vRange.id);
    vStatus = kSuccess;
    return &ioMapOf(lState, *lModule);
}

} // namespace

std::size_t requestFirstModule(const Command& vCommand, Reply& vReply) {
    BrickState& lState = vCommand.state;
    if (lState.moduleSearchOpen) {
        return vReply.status(kNoMoreHandles);
    }
    lState.moduleSearchOpen = true;
    lState.moduleSearchPattern = nameFieldAt(vCommand.body() + Layout::FileRequest::kName);
    lState.moduleSearchNext = 0;
    return nextModuleMatch(lState, vReply);
}

std::size_t requestNextModule(const Command& vCommand, Reply& vReply) {
    return nextModuleMatch(vCommand.state, vReply);
}

std::size_t closeModuleHandle(const Command& vCommand, Reply& vReply) {
    vCommand.state.moduleSearchOpen = false;
    return vReply.status(kSuccess);
}

// The reply is as long as the count asked for (as far as the link carries), with the count
// field saying what was read: 0 for an unknown module or a range beyond the map.
std::size_t readIoMap(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::IoMap;
    const MapRange lRange = rangeAsked(vCommand, 1 + Fields::kReplyData);
    vReply.resize(1 + Fields::kReplyData + lRange.count);
    std::uint8_t lStatus = kSuccess;
    std::vector<std::uint8_t>* lMap = mapFor(vCommand, lRange, vReply, lStatus);
    if (lMap == nullptr) {
        return vReply.status(lStatus);
    }
    if (lRange.id == kCommandModule) {
        // The firmware counts milliseconds since it started, wrapping at 2^32.
        const auto lTick =
            std::chrono::duration_cast<std::chrono::milliseconds>(vCommand.state.modelTime);
        Ostrel::Bytes::putS32(lMap->data() + kCommandTickOffset,
                              Ostrel::Bytes::signed32(static_cast<std::uint32_t>(lTick.count())));
        publishProgramStatus(vCommand.state, *lMap);
    }
    std::copy_n(lMap->begin() + static_cast<std::ptrdiff_t>(lRange.offset), lRange.count,
                vReply.body() + Fields::kReplyData);
    Fields::kReplyCount.put(vReply.body(), static_cast<std::int64_t>(lRange.count));
    return vReply.status(kSuccess);
}

// The count is taken as sent; the data is read from the receive buffer after the request's
// head, where bytes an earlier telegram left stand in for any the telegram lacks.
std::size_t writeIoMap(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::IoMap;
    const MapRange lRange = rangeAsked(vCommand, 1 + Fields::kData);
    std::uint8_t lStatus = kSuccess;
    std::vector<std::uint8_t>* lMap = mapFor(vCommand, lRange, vReply, lStatus);
    if (lMap == nullptr) {
        return vReply.status(lStatus);
    }
    std::copy_n(vCommand.body() + Fields::kData, lRange.count,
                lMap->begin() + static_cast<std::ptrdiff_t>(lRange.offset));
    Fields::kReplyCount.put(vReply.body(), static_cast<std::int64_t>(lRange.count));
    BrickState& lState = vCommand.state;
    if (isPortModule(lRange.id)) {
        takePortMap(lState, lRange.id, vCommand.now);
    }
    takeModuleMap(lState, lRange.id);
    if (lRange.id == kUiModule) {
        takeInsertedButton(lState, lState.modelTime);
    }
    return vReply.status(kSuccess);
}

} // namespace Sim::Handlers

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

// The module a READ IO MAP or WRITE IO MAP names, its map brought up to date; nullptr when
// the brick has no such module or the range runs past its map (the status says which).
std::vector<std::uint8_t>* mapFor(const Command& vCommand, std::uint32_t vId, std::size_t vOffset,
                                  std::size_t vCount, std::uint8_t& vStatus) {
    const FirmwareModule* lModule = firmwareModule(vId);
    if (lModule == nullptr) {
        vStatus = kModuleNotFound;
        return nullptr;
    }
    if (vOffset + vCount > lModule->ioMapSize) {
        vStatus = kOutOfBoundary;
        return nullptr;
    }
    BrickState& lState = vCommand.state;
    if (vId == kDisplayModule) {
        // What the brick shows first; what the host draws then goes over it.
        refreshScreen(lState);
    }
    layOutPortMap(lState, vId, vCommand.now);
    layOutModuleMap(lState, vId);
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
    const std::uint8_t* lBody = vCommand.body();
    const std::uint32_t lId = Fields::kModule.get(lBody);
    const std::size_t lOffset = Fields::kOffset.get(lBody);
    const std::size_t lCount = std::min<std::size_t>(
        Fields::kCount.get(lBody), bufferSize(vCommand.state.channel) - 1 - Fields::kReplyData);
    vReply.resize(1 + Fields::kReplyData + lCount);
    Fields::kReplyModule.put(vReply.body(), lId);
    std::uint8_t lStatus = kSuccess;
    std::vector<std::uint8_t>* lMap = mapFor(vCommand, lId, lOffset, lCount, lStatus);
    if (lMap == nullptr) {
        return vReply.status(lStatus);
    }
    if (lId == kCommandModule) {
        // The firmware counts milliseconds since it started, wrapping at 2^32.
        const auto lTick =
            std::chrono::duration_cast<std::chrono::milliseconds>(vCommand.state.modelTime);
        Ostrel::Bytes::putS32(lMap->data() + kCommandTickOffset,
                              Ostrel::Bytes::signed32(static_cast<std::uint32_t>(lTick.count())));
        publishProgramStatus(vCommand.state, *lMap);
    }
    std::copy_n(lMap->begin() + static_cast<std::ptrdiff_t>(lOffset), lCount,
                vReply.body() + Fields::kReplyData);
    Fields::kReplyCount.put(vReply.body(), static_cast<std::int64_t>(lCount));
    return vReply.status(kSuccess);
}

// The count is taken as sent; the data is read from the receive buffer after the request's
// head, where bytes an earlier telegram left stand in for any the telegram lacks.
std::size_t writeIoMap(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::IoMap;
    const std::uint8_t* lBody = vCommand.body();
    const std::uint32_t lId = Fields::kModule.get(lBody);
    const std::size_t lOffset = Fields::kOffset.get(lBody);
    const std::size_t lCount = std::min<std::size_t>(
        Fields::kCount.get(lBody), bufferSize(vCommand.state.channel) - 1 - Fields::kData);
    Fields::kReplyModule.put(vReply.body(), lId);
    std::uint8_t lStatus = kSuccess;
    std::vector<std::uint8_t>* lMap = mapFor(vCommand, lId, lOffset, lCount, lStatus);
    if (lMap == nullptr) {
        return vReply.status(lStatus);
    }
    std::copy_n(lBody + Fields::kData, lCount,
                lMap->begin() + static_cast<std::ptrdiff_t>(lOffset));
    Fields::kReplyCount.put(vReply.body(), static_cast<std::int64_t>(lCount));
    BrickState& lState = vCommand.state;
    if (isPortModule(lId)) {
        takePortMap(lState, lId, vCommand.now);
    }
    takeModuleMap(lState, lId);
    if (lId == kUiModule) {
        takeInsertedButton(lState, lState.modelTime);
    }
    return vReply.status(kSuccess);
}

} // namespace Sim::Handlers

// Firmware modules and their IO maps.
#include <ostrel/brick_modules.h>
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "devices/brick/brick_request.h"
#include "devices/files/open_handle.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Ostrel {
namespace {

using Comm::BrickStatus::kModuleNotFound;
using Comm::BrickStatus::kNoMoreHandles;
// Bounds the search in list(), which would otherwise run for as long as the brick kept answering.
// On reaching it, list() closes the search and returns the entries gathered so far.
constexpr int kMaxModules = 64;
namespace IoMap = Layout::IoMap;
// What one WRITE IO MAP carries after its head, over any link.
constexpr std::size_t kMaxWriteChunk = 63 - IoMap::kData;

// The IO map bytes one READ IO MAP reply carries: as many as the link's telegrams hold (55
// over USB, 119 over Bluetooth), the reply being counted from the echoed opcode on.
std::size_t readChunk(const Comm::SerialCommunication& vCommunication) {
    // The cap at kMaxTelegramSize matters to readIoMap, whose reply buffer is one byte shorter
    // than that; a chunk plus its head therefore fits whatever size the link reports.
    return std::min(vCommunication.maxTelegramSize(), Comm::kMaxTelegramSize) - 1 -
           IoMap::kReplyData;
}

// The first and the next search replies share one layout, so list() decodes both with this.
ModuleEntry moduleAt(const std::array<std::uint8_t, Op::kRequestModuleReply>& vReply) {
    namespace Fields = Layout::RequestModule;
    ModuleEntry lEntry;
    Request::readFileName(&vReply[Fields::kName], lEntry.name);
    lEntry.id = Fields::kId.get(vReply.data());
    lEntry.size = Fields::kSize.get(vReply.data());
    lEntry.ioMapSize = Fields::kIoMapSize.get(vReply.data());
    return lEntry;
}

// Kept apart because list() may send the same request twice, the second time after closing a
// search that was in the way.
bool askFirst(Comm::SerialCommunication& vCommunication,
              const std::array<std::uint8_t, 1 + Op::kFileNameField>& vRequest,
              std::array<std::uint8_t, Op::kRequestModuleReply>& vReply) {
    return vCommunication.sendSystemCommand(1, vRequest.data(), vRequest.size(), vReply.data(),
                                            vReply.size());
}

bool closeSearch(Comm::SerialCommunication& vCommunication) {
    // The handle is 0 because there is none to name when the first request failed, and the brick
    // closes its search whatever the number.
    return OpenHandle(vCommunication, Op::kCloseModuleHandle, 0).close();
}

// Reads and writes start with the same head. A read sends nothing more, while a write puts its
// data at IoMap::kData.
void putHeader(std::uint8_t* vBody, std::uint8_t vOpcode, std::uint32_t vModuleId,
               std::size_t vOffset, std::size_t vCount) {
    vBody[0] = vOpcode;
    IoMap::kModule.put(vBody, vModuleId);
    IoMap::kOffset.put(vBody, static_cast<std::int64_t>(vOffset));
    IoMap::kCount.put(vBody, static_cast<std::int64_t>(vCount));
}

bool acceptRange(Comm::SerialCommunication& vCommunication, const void* vData, int vOffset,
                 int vCount) {
    if (vData == nullptr || vOffset < 0 || vCount < 0 || vOffset + vCount > 0xFFFF + 1) {
        return Request::refuse(vCommunication, "an IO map range must lie within 0 to 65535");
    }
    return true;
}

} // namespace

BrickModules::BrickModules(std::shared_ptr<Comm::SerialCommunication> vCommunication)
    : lCommunication(std::move(vCommunication)) {}

std::optional<std::vector<ModuleEntry>> BrickModules::list(const std::string& vPattern) {
    if (!Request::acceptFileName(*lCommunication, vPattern, true)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, Layout::FileRequest::kName + Op::kFileNameField> lFirst{
        Op::kRequestFirstModule};
    Request::putFileName(&lFirst[Layout::FileRequest::kName], vPattern);
    std::array<std::uint8_t, Op::kRequestModuleReply> lReply{};
    std::vector<ModuleEntry> lModules;
    bool lFound = askFirst(*lCommunication, lFirst, lReply);
    if (!lFound && lCommunication->lastOutcome().brickStatus == kNoMoreHandles) {
        // The brick keeps one module search, and one left open (by a client that went away)
        // blocks every other until it is closed; closing ignores which search it names.
        if (!closeSearch(*lCommunication)) {
            return std::nullopt;
        }
        // The request is repeated once. If it fails again, the checks below treat it like any
        // first failure.
        lFound = askFirst(*lCommunication, lFirst, lReply);
    }
    if (!lFound) {
        if (lCommunication->lastOutcome().brickStatus != kModuleNotFound) {
            return std::nullopt;
        }
        // A search that found nothing is still open on the brick.
        if (!closeSearch(*lCommunication)) {
            return std::nullopt;
        }
        // An empty list tells the caller that the pattern matched nothing, as opposed to nullopt
        // for a search that went wrong.
        return lModules;
    }
    OpenHandle lSearch(*lCommunication, Op::kCloseModuleHandle,
                       Layout::HandleReply::kHandle.get(lReply.data()));
    lModules.push_back(moduleAt(lReply));
    // The request names the search and not the last module found, so the same two bytes serve
    // every round of the loop.
    const std::array<std::uint8_t, 2> lNext{Op::kRequestNextModule, lSearch.handle()};
    while (static_cast<int>(lModules.size()) < kMaxModules) {
        if (!lCommunication->sendSystemCommand(1, lNext.data(), lNext.size(), lReply.data(),
                                               lReply.size())) {
            // Running out of modules is the normal end of the search. Any other failure drops the
            // entries gathered so far, so that a partial list is not taken for a full one.
            if (lCommunication->lastOutcome().brickStatus != kModuleNotFound) {
                return std::nullopt;
            }
            break;
        }
        lModules.push_back(moduleAt(lReply));
    }
    // A failed close fails the whole call, since a search left open would block the next one.
    if (!lSearch.close()) {
        return std::nullopt;
    }
    return lModules;
}

// Returns the number of bytes read, which is below vCount when the map ends early, or -1 on
// failure. After -1, vData may already hold chunks from earlier rounds. A count of 0 returns 0
// without sending anything.
int BrickModules::readIoMap(std::uint32_t vModuleId, int vOffset, std::uint8_t* vData, int vCount) {
    if (!acceptRange(*lCommunication, vData, vOffset, vCount)) {
        return -1;
    }
    std::array<std::uint8_t, IoMap::kData> lBody{};
    std::array<std::uint8_t, Comm::kMaxTelegramSize - 1> lReply{};
    const std::size_t lChunk = readChunk(*lCommunication);
    std::size_t lDone = 0;
    while (lDone < static_cast<std::size_t>(vCount)) {
        // Reading 130 bytes over USB with 55 to a reply takes three rounds of 55, 55 and 20, at
        // offsets 0, 55 and 110 from vOffset.
        const std::size_t lWanted = std::min(lChunk, vCount - lDone);
        putHeader(lBody.data(), Op::kReadIoMap, vModuleId, vOffset + lDone, lWanted);
        // The reply is as long as the count asked for.
        if (!lCommunication->sendSystemCommand(
                1, lBody.data(), lBody.size(), lReply.data(),
                static_cast<std::int32_t>(IoMap::kReplyData + lWanted))) {
            return -1;
        }
        // The brick's own count is capped at what was asked for, so the copy cannot run past the
        // vCount bytes the caller provided.
        const std::size_t lGot =
            std::min<std::size_t>(IoMap::kReplyCount.get(lReply.data()), lWanted);
        std::memcpy(vData + lDone, &lReply[IoMap::kReplyData], lGot);
        lDone += lGot;
        if (lGot < lWanted) {
            break; // the map ends here
        }
    }
    return static_cast<int>(lDone);
}

// The range goes out in chunks, and there is no undo: when a later chunk fails the result is -1,
// although the earlier ones have already been written on the brick.
int BrickModules::writeIoMap(std::uint32_t vModuleId, int vOffset, const std::uint8_t* vData,
                             int vCount) {
    if (!acceptRange(*lCommunication, vData, vOffset, vCount)) {
        return -1;
    }
    std::array<std::uint8_t, IoMap::kData + kMaxWriteChunk> lBody{};
    std::array<std::uint8_t, Op::kWriteIoMapReply> lReply{};
    std::size_t lDone = 0;
    while (lDone < static_cast<std::size_t>(vCount)) {
        const std::size_t lChunk = std::min(kMaxWriteChunk, vCount - lDone);
        putHeader(lBody.data(), Op::kWriteIoMap, vModuleId, vOffset + lDone, lChunk);
        std::memcpy(&lBody[IoMap::kData], vData + lDone, lChunk);
        // The length covers just the head and this chunk. The body is reused between rounds, so
        // sending all of it would add bytes of the previous chunk after a shorter last one.
        if (!lCommunication->sendSystemCommand(1, lBody.data(),
                                               static_cast<std::int32_t>(IoMap::kData + lChunk),
                                               lReply.data(), lReply.size())) {
            return -1;
        }
        // Progress follows what the brick says it wrote, not what was sent. A lower count ends the
        // loop, and the caller sees a total below vCount.
        const std::size_t lWritten =
            std::min<std::size_t>(IoMap::kReplyCount.get(lReply.data()), lChunk);
        lDone += lWritten;
        if (lWritten < lChunk) {
            break;
        }
    }
    return static_cast<int>(lDone);
}

} // namespace Ostrel

// Moving whole files to and from the brick, a telegram's worth at a time.
#include <ostrel/brick_files.h>
#include <ostrel/file_name.h>
#include <ostrel/opcodes.h>

#include "devices/brick/brick_request.h"
#include "devices/files/open_handle.h"
#include "protocol/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Ostrel {
namespace {

// Offsets in the reply buffers.
constexpr std::size_t kHandle = 2;
constexpr std::size_t kFileSize = 3;  // OPEN READ
constexpr std::size_t kByteCount = 3; // READ and WRITE
constexpr std::size_t kReadData = 5;  // READ
// A brick's whole flash; a larger size from the peer is not reserved up front.
constexpr std::size_t kFlashSize = 256 * 1024;

std::uint8_t openOpcode(const std::string& vName, FileLayout vLayout) {
    switch (vLayout) {
    case FileLayout::Linear: return Op::kOpenWriteLinear;
    case FileLayout::Plain: return Op::kOpenWrite;
    case FileLayout::Data: return Op::kOpenWriteData;
    case FileLayout::Automatic: break;
    }
    return isExecutableFileName(vName) ? Op::kOpenWriteLinear : Op::kOpenWrite;
}

bool brokenReply(Comm::SerialCommunication& vCommunication, std::string vWhy) {
    Comm::Outcome lOutcome;
    lOutcome.code = Comm::OutcomeCode::MalformedReply;
    lOutcome.message = std::move(vWhy);
    vCommunication.recordOutcome(std::move(lOutcome));
    return false;
}

// The data one exchange moves: as much as the link's telegrams hold (61 and 58 bytes over USB,
// 125 and 122 over Bluetooth), so that a transfer takes as few exchanges as it can.
std::size_t writeChunk(const Comm::SerialCommunication& vCommunication) {
    return std::min(vCommunication.maxTelegramSize() - Op::kWriteHead, Op::kMaxBluetoothWriteChunk);
}
std::size_t readChunk(const Comm::SerialCommunication& vCommunication) {
    return vCommunication.maxTelegramSize() - Op::kReadReplyHead;
}

// Sends every byte through an open write handle; false at the first chunk that fails.
bool writeAll(Comm::SerialCommunication& vCommunication, std::uint8_t vHandle,
              const std::vector<std::uint8_t>& vContents, const TransferProgress& vProgress) {
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lBody{Op::kWrite, vHandle};
    std::array<std::uint8_t, Op::kWriteReply> lReply{};
    const std::size_t lMaxChunk = writeChunk(vCommunication);
    for (std::size_t lDone = 0; lDone < vContents.size();) {
        if (vCommunication.cancelled()) {
            vCommunication.recordCancelled();
            return false;
        }
        const std::size_t lChunk = std::min(lMaxChunk, vContents.size() - lDone);
        std::memcpy(&lBody[2], vContents.data() + lDone, lChunk);
        if (!vCommunication.sendSystemCommand(1, lBody.data(),
                                              static_cast<std::int32_t>(2 + lChunk), lReply.data(),
                                              lReply.size())) {
            return false;
        }
        if (Bytes::u16(&lReply[kByteCount]) != lChunk) {
            return brokenReply(vCommunication, "the brick took " +
                                                   std::to_string(Bytes::u16(&lReply[kByteCount])) +
                                                   " of " + std::to_string(lChunk) + " bytes");
        }
        lDone += lChunk;
        if (vProgress) {
            vProgress(lDone, vContents.size());
        }
    }
    return true;
}

} // namespace

bool BrickFiles::upload(const std::string& vName, const std::vector<std::uint8_t>& vContents,
                        const TransferProgress& vProgress, FileLayout vLayout) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return false;
    }
    if (vContents.size() > UINT32_MAX) {
        return Request::refuse(*lCommunication, "a file of that size does not fit a brick");
    }
    std::array<std::uint8_t, 1 + Op::kFileNameField + 4> lOpen{openOpcode(vName, vLayout)};
    Request::putFileName(&lOpen[1], vName);
    Bytes::putS32(&lOpen[1 + Op::kFileNameField], static_cast<std::int32_t>(vContents.size()));
    std::array<std::uint8_t, Op::kOpenWriteReply> lReply{};
    // A refused open (0x8F: the file exists) leaves nothing to clean up.
    if (!lCommunication->sendSystemCommand(1, lOpen.data(), lOpen.size(), lReply.data(),
                                           lReply.size())) {
        return false;
    }
    OpenHandle lFile(*lCommunication, Op::kClose, lReply[kHandle]);
    const bool lWritten = writeAll(*lCommunication, lFile.handle(), vContents, vProgress);
    if (lWritten && lFile.close()) {
        return true;
    }
    // Never leave a truncated program behind: close the handle, then delete what was written,
    // and report the failure that started it.
    const Comm::Outcome lFailure = lCommunication->lastOutcome();
    if (!lWritten) {
        lFile.close();
    }
    remove(vName);
    lCommunication->recordOutcome(lFailure);
    return false;
}

std::optional<std::vector<std::uint8_t>> BrickFiles::download(const std::string& vName,
                                                              const TransferProgress& vProgress) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 1 + Op::kFileNameField> lOpen{Op::kOpenRead};
    Request::putFileName(&lOpen[1], vName);
    std::array<std::uint8_t, Op::kOpenReadReply> lOpened{};
    if (!lCommunication->sendSystemCommand(1, lOpen.data(), lOpen.size(), lOpened.data(),
                                           lOpened.size())) {
        return std::nullopt;
    }
    OpenHandle lFile(*lCommunication, Op::kClose, lOpened[kHandle]);
    const std::size_t lSize = Bytes::u32(&lOpened[kFileSize]);
    std::vector<std::uint8_t> lContents;
    lContents.reserve(std::min(lSize, kFlashSize));
    std::array<std::uint8_t, 4> lRead{Op::kRead, lFile.handle()};
    std::array<std::uint8_t, Comm::kMaxTelegramSize - 1> lReply{};
    const std::size_t lMaxChunk = readChunk(*lCommunication);
    while (lContents.size() < lSize) {
        if (lCommunication->cancelled()) {
            lCommunication->recordCancelled();
            return std::nullopt;
        }
        const std::size_t lWanted = std::min(lMaxChunk, lSize - lContents.size());
        Bytes::putU16(&lRead[2], static_cast<unsigned int>(lWanted));
        // The reply is as long as the count asked for.
        if (!lCommunication->sendSystemCommand(1, lRead.data(), lRead.size(), lReply.data(),
                                               static_cast<std::int32_t>(kReadData + lWanted))) {
            return std::nullopt;
        }
        const std::size_t lGot = Bytes::u16(&lReply[kByteCount]);
        if (lGot == 0 || lGot > lWanted) {
            brokenReply(*lCommunication, "the brick sent " + std::to_string(lGot) + " bytes of " +
                                             vName + " where " + std::to_string(lWanted) +
                                             " were asked for");
            return std::nullopt;
        }
        lContents.insert(lContents.end(), &lReply[kReadData], &lReply[kReadData] + lGot);
        if (vProgress) {
            vProgress(lContents.size(), lSize);
        }
    }
    if (!lFile.close()) {
        return std::nullopt;
    }
    return lContents;
}

} // namespace Ostrel

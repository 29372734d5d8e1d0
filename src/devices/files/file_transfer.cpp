// Moving whole files to and from the brick, a telegram's worth at a time.
#include <ostrel/brick_files.h>
#include <ostrel/file_name.h>
#include <ostrel/opcodes.h>

#include "devices/brick/brick_request.h"
#include "devices/files/open_handle.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Ostrel {
namespace {

// A brick's whole flash; a larger size from the peer is not reserved up front.
constexpr std::size_t kFlashSize = 256 * 1024;

// An explicit layout wins over the name. Only Automatic leaves the switch, and then an executable
// file name gets the linear opcode and other names the plain one.
std::uint8_t openOpcode(const std::string& vName, FileLayout vLayout) {
    switch (vLayout) {
    case FileLayout::Linear: return Op::kOpenWriteLinear;
    case FileLayout::Plain: return Op::kOpenWrite;
    case FileLayout::Data: return Op::kOpenWriteData;
    case FileLayout::Automatic: break;
    }
    return isExecutableFileName(vName) ? Op::kOpenWriteLinear : Op::kOpenWrite;
}

// For a reply that arrived but whose numbers do not fit the request: the exchange itself counted
// as a success, so the outcome has to be recorded here. The constant false lets a caller fail in
// one statement.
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
    // The head comes off the telegram size first and the cap applies to what is left, so a larger
    // telegram cannot raise the chunk past the cap.
    return std::min(vCommunication.maxTelegramSize() - Op::kWriteHead, Op::kMaxBluetoothWriteChunk);
}
std::size_t readChunk(const Comm::SerialCommunication& vCommunication) {
    return vCommunication.maxTelegramSize() - Op::kReadReplyHead;
}

// Sends every byte through an open write handle; false at the first chunk that fails.
bool writeAll(Comm::SerialCommunication& vCommunication, std::uint8_t vHandle,
              const std::vector<std::uint8_t>& vContents, const TransferProgress& vProgress) {
    // The opcode and handle are set once and stay in place for every chunk; only the data behind
    // them is overwritten.
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lBody{Op::kWrite, vHandle};
    std::array<std::uint8_t, Op::kWriteReply> lReply{};
    const std::size_t lMaxChunk = writeChunk(vCommunication);
    // With a chunk of 61 bytes, 150 bytes go out as 61, 61 and 28. Empty contents skip the loop
    // and count as written, so an empty file is just an open and a close, with no progress call.
    for (std::size_t lDone = 0; lDone < vContents.size();) {
        // Cancellation is looked at between chunks, before the next one is sent. Recording it here
        // gives upload() the outcome that it saves before cleaning up.
        if (vCommunication.cancelled()) {
            vCommunication.recordCancelled();
            return false;
        }
        const std::size_t lChunk = std::min(lMaxChunk, vContents.size() - lDone);
        std::memcpy(&lBody[Layout::Write::kData], vContents.data() + lDone, lChunk);
        if (!vCommunication.sendSystemCommand(
                1, lBody.data(), static_cast<std::int32_t>(Layout::Write::kData + lChunk),
                lReply.data(), lReply.size())) {
            return false;
        }
        const std::size_t lTaken = Layout::Write::kCount.get(lReply.data());
        // A short count ends the transfer; the loop does not try to go on from where the brick
        // stopped.
        if (lTaken != lChunk) {
            return brokenReply(vCommunication, "the brick took " + std::to_string(lTaken) + " of " +
                                                   std::to_string(lChunk) + " bytes");
        }
        lDone += lChunk;
        if (vProgress) {
            vProgress(lDone, vContents.size());
        }
    }
    return true;
}

} // namespace

// Succeeds only when every chunk was taken and the close was confirmed. A failure after the open
// removes the file again, while one before it, or in the open itself, sends no delete, so a file
// already on the brick under that name is left alone.
bool BrickFiles::upload(const std::string& vName, const std::vector<std::uint8_t>& vContents,
                        const TransferProgress& vProgress, FileLayout vLayout) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return false;
    }
    // The open request has four bytes for the size, so UINT32_MAX is the largest value it can
    // carry.
    if (vContents.size() > UINT32_MAX) {
        return Request::refuse(*lCommunication, "a file of that size does not fit a brick");
    }
    namespace Open = Layout::FileRequest;
    std::array<std::uint8_t, Open::kSize.at + 4> lOpen{openOpcode(vName, vLayout)};
    Request::putFileName(&lOpen[Open::kName], vName);
    Open::kSize.put(lOpen.data(), static_cast<std::int64_t>(vContents.size()));
    std::array<std::uint8_t, Op::kOpenWriteReply> lReply{};
    // A refused open (0x8F: the file exists) leaves nothing to clean up.
    if (!lCommunication->sendSystemCommand(1, lOpen.data(), lOpen.size(), lReply.data(),
                                           lReply.size())) {
        return false;
    }
    OpenHandle lFile(*lCommunication, Op::kClose, Layout::HandleReply::kHandle.get(lReply.data()));
    const bool lWritten = writeAll(*lCommunication, lFile.handle(), vContents, vProgress);
    // The close is tried only after a full write, and a failed close takes the same clean-up path
    // as a failed write.
    if (lWritten && lFile.close()) {
        return true;
    }
    // Never leave a truncated program behind: close the handle, then delete what was written,
    // and report the failure that started it.
    const Comm::Outcome lFailure = lCommunication->lastOutcome();
    // When the write succeeded, the condition above has already tried the close, so it is not sent
    // a second time.
    if (!lWritten) {
        lFile.close();
    }
    remove(vName);
    // Closing and removing send commands of their own, which can replace the last outcome, so the
    // saved one goes back last.
    lCommunication->recordOutcome(lFailure);
    return false;
}

// The size in the open reply decides how many bytes are read. A failure at any step drops what has
// arrived and returns nullopt; a size of 0 skips the loop and gives an empty vector.
std::optional<std::vector<std::uint8_t>> BrickFiles::download(const std::string& vName,
                                                              const TransferProgress& vProgress) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, Layout::FileRequest::kName + Op::kFileNameField> lOpen{Op::kOpenRead};
    Request::putFileName(&lOpen[Layout::FileRequest::kName], vName);
    std::array<std::uint8_t, Op::kOpenReadReply> lOpened{};
    if (!lCommunication->sendSystemCommand(1, lOpen.data(), lOpen.size(), lOpened.data(),
                                           lOpened.size())) {
        return std::nullopt;
    }
    OpenHandle lFile(*lCommunication, Op::kClose, Layout::HandleReply::kHandle.get(lOpened.data()));
    const std::size_t lSize = Layout::OpenRead::kSize.get(lOpened.data());
    std::vector<std::uint8_t> lContents;
    // The cap limits only the memory set aside in advance; the loop still reads up to lSize, and
    // the vector grows if it must.
    lContents.reserve(std::min(lSize, kFlashSize));
    std::array<std::uint8_t, 4> lRead{Op::kRead, lFile.handle()};
    std::array<std::uint8_t, Comm::kMaxTelegramSize - 1> lReply{};
    const std::size_t lMaxChunk = readChunk(*lCommunication);
    while (lContents.size() < lSize) {
        if (lCommunication->cancelled()) {
            lCommunication->recordCancelled();
            return std::nullopt;
        }
        // The last request shrinks to what is left: with a chunk of 58, a file of 130 bytes is
        // asked for as 58, 58 and 14.
        const std::size_t lWanted = std::min(lMaxChunk, lSize - lContents.size());
        Layout::Read::kCount.put(lRead.data(), static_cast<std::int64_t>(lWanted));
        // The reply is as long as the count asked for.
        if (!lCommunication->sendSystemCommand(
                1, lRead.data(), lRead.size(), lReply.data(),
                static_cast<std::int32_t>(Layout::Read::kData + lWanted))) {
            return std::nullopt;
        }
        const std::size_t lGot = Layout::Read::kReplyCount.get(lReply.data());
        // A count of 0 would keep the loop from ever advancing, and one above lWanted would claim
        // data that was not asked for. A smaller count is accepted: if 40 of 58 bytes come, the
        // next pass starts from the 40 added.
        if (lGot == 0 || lGot > lWanted) {
            brokenReply(*lCommunication, "the brick sent " + std::to_string(lGot) + " bytes of " +
                                             vName + " where " + std::to_string(lWanted) +
                                             " were asked for");
            return std::nullopt;
        }
        const std::uint8_t* lData = &lReply[Layout::Read::kData];
        lContents.insert(lContents.end(), lData, lData + lGot);
        if (vProgress) {
            vProgress(lContents.size(), lSize);
        }
    }
    // Even with all the bytes received, a failed close makes the download fail.
    if (!lFile.close()) {
        return std::nullopt;
    }
    return lContents;
}

} // namespace Ostrel

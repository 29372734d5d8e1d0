// Listing and deleting files.
#include <ostrel/brick_files.h>
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "devices/brick/brick_request.h"
#include "devices/files/open_handle.h"
#include "protocol/telegram_layouts.h"

#include <array>

namespace Ostrel {
namespace {

using Comm::BrickStatus::kFileNotFound;
// More than a brick's flash can hold, so that a peer that never says "no more" cannot keep
// the loop going.
constexpr int kMaxFiles = 1024;

// Serves the replies to both the first and the following find commands, since the name and size
// are read from the same places in each.
FileEntry entryAt(const std::array<std::uint8_t, Op::kFindReply>& vReply) {
    FileEntry lEntry;
    Request::readFileName(&vReply[Layout::Find::kName], lEntry.name);
    lEntry.size = Layout::Find::kSize.get(vReply.data());
    return lEntry;
}

} // namespace

BrickFiles::BrickFiles(std::shared_ptr<Comm::SerialCommunication> vCommunication)
    : lCommunication(std::move(vCommunication)) {}

// An empty vector means that nothing matched, while nullopt means that the name was refused or an
// exchange failed. The first find yields both the search handle and the first entry, so that entry
// is stored before the loop asks for more.
std::optional<std::vector<FileEntry>> BrickFiles::list(const std::string& vPattern) {
    if (!Request::acceptFileName(*lCommunication, vPattern, true)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, Layout::FileRequest::kName + Op::kFileNameField> lFirst{
        Op::kFindFirst};
    Request::putFileName(&lFirst[Layout::FileRequest::kName], vPattern);
    std::array<std::uint8_t, Op::kFindReply> lReply{};
    std::vector<FileEntry> lFiles;
    if (!lCommunication->sendSystemCommand(1, lFirst.data(), lFirst.size(), lReply.data(),
                                           lReply.size())) {
        if (lCommunication->lastOutcome().brickStatus != kFileNotFound) {
            return std::nullopt;
        }
        // No match is an answer rather than a failure, so a fresh outcome replaces the recorded
        // one before the empty list is returned.
        lCommunication->recordOutcome(Comm::Outcome{});
        return lFiles;
    }
    // From here every early return leaves the closing to the destructor, which also keeps the
    // outcome that caused the return.
    OpenHandle lSearch(*lCommunication, Op::kClose,
                       Layout::HandleReply::kHandle.get(lReply.data()));
    lFiles.push_back(entryAt(lReply));
    // The same two bytes serve every pass: the handle is all that ties a request to its search.
    const std::array<std::uint8_t, 2> lNext{Op::kFindNext, lSearch.handle()};
    while (static_cast<int>(lFiles.size()) < kMaxFiles) {
        if (!lCommunication->sendSystemCommand(1, lNext.data(), lNext.size(), lReply.data(),
                                               lReply.size())) {
            if (lCommunication->lastOutcome().brickStatus != kFileNotFound) {
                return std::nullopt;
            }
            break;
        }
        lFiles.push_back(entryAt(lReply));
    }
    // A close that fails discards the entries already gathered, so a returned list also means that
    // the handle was given back.
    if (!lSearch.close()) {
        return std::nullopt;
    }
    return lFiles;
}

// Success is the exchange's own result; the reply's contents are not looked at. Since this sends a
// command, a caller that must keep an earlier outcome has to save it first, as upload() does.
bool BrickFiles::remove(const std::string& vName) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return false;
    }
    std::array<std::uint8_t, Layout::FileRequest::kName + Op::kFileNameField> lBody{Op::kDelete};
    Request::putFileName(&lBody[Layout::FileRequest::kName], vName);
    std::array<std::uint8_t, Op::kDeleteReply> lReply{};
    return lCommunication->sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                             lReply.size());
}

} // namespace Ostrel

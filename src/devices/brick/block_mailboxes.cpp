// Mailboxes: messages between the host and the program running on the brick.
#include <ostrel/block.h>
#include <ostrel/opcodes.h>

#include "devices/brick/brick_request.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace Ostrel {
namespace {

// The program reads 0-9 and answers into 10-19; the host may write into and read from any.
constexpr int kQueues = 20;

} // namespace

bool Block::writeMessage(int vInbox, const std::string& vMessage) {
    if (vInbox < 0 || vInbox >= kQueues) {
        return Request::refuse(*lCommunication,
                               "inbox " + std::to_string(vInbox) + " is not 0 to 19");
    }
    if (vMessage.size() > Op::kMaxMessage) {
        return Request::refuse(*lCommunication, "a message of " + std::to_string(vMessage.size()) +
                                                    " bytes is longer than 58");
    }
    if (vMessage.find('\0') != std::string::npos) {
        return Request::refuse(*lCommunication, "a message cannot hold a NUL byte");
    }
    namespace Request = Layout::MessageWrite;
    // The message is sent with its NUL.
    std::array<std::uint8_t, Request::kMessage + Op::kMaxMessage + 1> lBody{Op::kMessageWrite};
    Request::kInbox.put(lBody.data(), vInbox);
    Request::kSize.put(lBody.data(), static_cast<std::int64_t>(vMessage.size() + 1));
    std::memcpy(&lBody[Request::kMessage], vMessage.data(), vMessage.size());
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    lCommunication->sendDirectCommand(
        1, lBody.data(), static_cast<std::int32_t>(Request::kMessage + vMessage.size() + 1),
        lReply.data(), lReply.size());
    return lCommunication->lastOutcome().ok();
}

bool Block::readMessage(int vQueue, std::string& vMessage, bool vRemove) {
    MailboxMessage lMessage;
    if (!readMessage(vQueue, lMessage, vRemove)) {
        return false;
    }
    vMessage = lMessage.text();
    return true;
}

bool Block::readMessage(int vQueue, MailboxMessage& vMessage, bool vRemove) {
    if (vQueue < 0 || vQueue >= kQueues) {
        return Request::refuse(*lCommunication,
                               "queue " + std::to_string(vQueue) + " is not 0 to 19");
    }
    namespace Fields = Layout::MessageRead;
    std::array<std::uint8_t, Fields::kRemove.at + 1> lBody{Op::kMessageRead};
    Fields::kRemoteInbox.put(lBody.data(), vQueue);
    Fields::kLocalInbox.put(lBody.data(), 0); // only echoed back; 0 like other host tools
    Fields::kRemove.put(lBody.data(), vRemove ? 1 : 0);
    std::array<std::uint8_t, Op::kMessageReadReply> lReply{};
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!lCommunication->lastOutcome().ok()) {
        return false;
    }
    // The size counts the brick's final NUL; what lies beyond the buffer's end is not the
    // message.
    const std::size_t lStored = Fields::kSize.get(lReply.data());
    vMessage.size = std::min<std::size_t>(lStored > 0 ? lStored - 1 : 0, MailboxMessage::kCapacity);
    std::copy_n(&lReply[Fields::kMessage], vMessage.size, vMessage.bytes.begin());
    std::fill(vMessage.bytes.begin() + static_cast<std::ptrdiff_t>(vMessage.size),
              vMessage.bytes.end(), 0);
    return true;
}

} // namespace Ostrel

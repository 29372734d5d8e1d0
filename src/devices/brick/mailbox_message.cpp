/*
 * Reads a mailbox message's raw bytes as text or as a number, with the size alone deciding how the
 * number is read.
 */
#include <ostrel/mailbox_message.h>

#include "protocol/bytes.h"

#include <algorithm>

namespace Ostrel {

std::string MailboxMessage::text() const {
    // A size above kCapacity is cut down to it, so the search for the ending zero stays inside the
    // buffer.
    const auto lEnd = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, kCapacity));
    return std::string(bytes.begin(), std::find(bytes.begin(), lEnd, 0));
}

std::optional<std::int32_t> MailboxMessage::number() const {
    if (size == 1) {
        return bytes[0] != 0 ? 1 : 0;
    }
    if (size != 4) {
        return std::nullopt;
    }
    return Bytes::s32(bytes.data());
}

} // namespace Ostrel

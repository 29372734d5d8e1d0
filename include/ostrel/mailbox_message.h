#pragma once

#include <ostrel/export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Ostrel {

/// A mailbox message as the brick holds it: bytes, not text. The brick's size byte says how
/// many; a program's number (NXC's SendResponseNumber, an NXT-G number) is 4 bytes that may
/// hold zeros, a logic value 1 byte. The NUL the brick adds at the end is not counted.
struct OSTREL_API MailboxMessage {
    static constexpr std::size_t kCapacity = 58;
    std::array<std::uint8_t, kCapacity> bytes{};
    std::size_t size = 0;

    /// The bytes up to the first NUL, as text.
    std::string text() const;
    /// A number of 4 bytes, least significant first, or a logic value of 1 byte (0 false,
    /// anything else 1); nullopt for a message of any other size.
    std::optional<std::int32_t> number() const;
};

} // namespace Ostrel

#pragma once

#include "scripted_link.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace OstrelTest {

/// The payload replyWith() needs so that a reply buffer of vReplyLength bytes holds vFields at
/// their offsets, with vJunk everywhere else, so that reading a wrong offset shows.
inline Bytes replyPayload(std::size_t vReplyLength,
                          std::initializer_list<std::pair<std::size_t, std::uint8_t>> vFields,
                          std::uint8_t vJunk = 0xA5) {
    // Offsets 0 and 1 of a reply buffer are the echoed opcode and the status, which
    // replyWith() writes itself.
    constexpr std::size_t kPayloadStart = 2;
    Bytes lPayload(vReplyLength - kPayloadStart, vJunk);
    for (const auto& lField : vFields) {
        lPayload.at(lField.first - kPayloadStart) = lField.second;
    }
    return lPayload;
}

} // namespace OstrelTest

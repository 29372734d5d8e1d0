/*
 * Keeps the opcodes of requests whose replies are still outstanding, oldest first, so that a late
 * reply is not taken for the answer to a newer request. owe() adds a debt, sort() settles debts as
 * telegrams arrive, and probe() picks a harmless request whose reply settles as many as possible.
 */
#include <ostrel/opcodes.h>
#include <ostrel/owed_replies.h>

#include <algorithm>

namespace Comm {

OwedReplies::Sorted OwedReplies::sort(const std::uint8_t* vTelegram, std::size_t vSize,
                                      int vAwaited) {
    if (vSize < 2 || vTelegram[0] != Ostrel::Op::kReply) {
        return Sorted::Stray;
    }
    const std::uint8_t lOpcode = vTelegram[1];
    const auto lEnd = lOpcodes.begin() + static_cast<std::ptrdiff_t>(lCount);
    // Debts are looked up before the awaited opcode: if both match, the older request is answered
    // first. With A, B, C owed, a reply to B leaves just C.
    const auto lPaid = std::find(lOpcodes.begin(), lEnd, lOpcode);
    if (lPaid != lEnd) {
        // In order, the debts before this one would have been answered first: they are lost.
        std::copy(lPaid + 1, lEnd, lOpcodes.begin());
        lCount -= static_cast<std::size_t>(lPaid - lOpcodes.begin()) + 1;
        return Sorted::Owed;
    }
    if (lOpcode == vAwaited) {
        // The newest request is answered, so by the same order no older reply can follow.
        lCount = 0;
        return Sorted::Answer;
    }
    return Sorted::Stray;
}

void OwedReplies::owe(std::uint8_t vOpcode) {
    if (lCount < kCapacity) {
        lOpcodes[lCount++] = vOpcode;
    }
}

bool OwedReplies::owes(std::uint8_t vOpcode) const {
    const auto lEnd = lOpcodes.begin() + static_cast<std::ptrdiff_t>(lCount);
    return std::find(lOpcodes.begin(), lEnd, vOpcode) != lEnd;
}

std::array<std::uint8_t, 2> OwedReplies::probe(std::uint8_t vOpcode) const {
    static constexpr std::array<std::uint8_t, 2> kProbes[] = {
        {Ostrel::Op::kDirectWithReply, Ostrel::Op::kGetBatteryLevel},
        {Ostrel::Op::kSystemWithReply, Ostrel::Op::kVersions},
        {Ostrel::Op::kSystemWithReply, Ostrel::Op::kGetDeviceInfo},
    };
    const auto lEnd = lOpcodes.begin() + static_cast<std::ptrdiff_t>(lCount);
    std::array<std::uint8_t, 2> lBest = kProbes[0];
    std::ptrdiff_t lBestPaid = -1;
    for (const auto& lProbe : kProbes) {
        // A probe with the awaited opcode would have a reply that looks like the answer itself.
        if (lProbe[1] == vOpcode) {
            continue;
        }
        // Its reply pays every debt up to its own opcode's first one, or all when unowed.
        const std::ptrdiff_t lPaid =
            std::find(lOpcodes.begin(), lEnd, lProbe[1]) - lOpcodes.begin();
        // On a tie the earlier probe stays. With X, kVersions, Y owed, the battery probe pays 3,
        // kVersions 1 and kGetDeviceInfo 3, so the battery probe wins.
        if (lPaid > lBestPaid) {
            lBest = lProbe;
            lBestPaid = lPaid;
        }
    }
    return lBest;
}

} // namespace Comm

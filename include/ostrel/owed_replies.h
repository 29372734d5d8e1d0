#pragma once

#include <ostrel/export.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Comm {

/// The replies a brick still owes on one link, and how an arriving reply is told from them.
///
/// The brick answers the requests that want a reply one by one, in the order they came; the
/// protocol numbers no replies. A request whose reply did not come in time therefore leaves a
/// debt: its reply may come at any later moment, and until it has come (or is known lost) it
/// must not be taken for the answer to a newer request. The ledger keeps the opcodes of those
/// requests, oldest first, and sorts every reply that arrives:
///
/// - a reply whose opcode is owed pays the oldest debt with that opcode; the debts before it
///   are lost (an in-order brick would have answered them first);
/// - a reply with the awaited opcode that is not owed is the answer, and every debt is lost;
/// - anything else is a stray.
///
/// So a reply is taken as an answer only when no request that timed out can still be owed one
/// with its opcode: however late an owed reply comes, it is never a newer request's value. An
/// owed reply that never comes costs time-outs, never a wrong value.
///
/// When the awaited opcode is owed, its answer would be taken for the owed reply. The request
/// is then preceded by a probe (probe()): a request that only reads, with an opcode owed by
/// none (or, when all three are owed, by the fewest debts), whose reply pays every debt before
/// it.
///
/// Debts are cleared by a reply told apart from them (a newer request's own, or a probe's) and
/// by opening the link again. A full ledger (kCapacity requests unanswered) takes no further
/// request until a reply pays a debt. Fixed-size: it never allocates.
class OSTREL_API OwedReplies {
public:
    static constexpr std::size_t kCapacity = 64;

    enum class Sorted {
        Owed,   ///< A late reply to a request that timed out: drop it.
        Answer, ///< The answer to the request awaited.
        Stray,  ///< Neither (not a reply, or a reply to nothing owed nor awaited).
    };

    /// What a telegram that arrived while the request with `vAwaited` waits is, and accounts
    /// for it. `vAwaited` -1 sorts while no request waits (nothing is then an answer).
    Sorted sort(const std::uint8_t* vTelegram, std::size_t vSize, int vAwaited);
    /// The request with this opcode got no reply in time. Ignored when the ledger is full (the
    /// caller sends nothing while it is).
    void owe(std::uint8_t vOpcode);
    /// True when the answer to a request with this opcode would be taken for an owed reply.
    bool owes(std::uint8_t vOpcode) const;
    bool full() const { return lCount == kCapacity; }
    std::size_t count() const { return lCount; }
    void clear() { lCount = 0; }

    /// The probe to send before a request with opcode `vOpcode` (type byte first, two bytes):
    /// the battery level, the firmware versions or the device info, whichever is owed by none,
    /// else the one whose reply pays the most debts. All three only read.
    std::array<std::uint8_t, 2> probe(std::uint8_t vOpcode) const;

private:
    std::array<std::uint8_t, kCapacity> lOpcodes{};
    std::size_t lCount = 0;
};

} // namespace Comm

#pragma once

#include <ostrel/export.h>
#include <ostrel/link.h>
#include <ostrel/opcodes.h>
#include <ostrel/owed_replies.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Comm {

/// The rules of one exchange with a brick (a request that wants a reply, and its reply), as a
/// state machine that does no I/O itself: it says what to do next, its driver does it on the
/// link and tells it what came of it. The blocking transport drives it with blocking reads; a
/// relay drives it from its poll loop. Both thus keep one ledger of owed replies (see
/// OwedReplies), probe the same way, owe the same replies after a time-out, and clean up after
/// the same strays.
///
/// A request that wants a reply goes through these steps:
/// 1. After an unclean exchange (a stray telegram, broken framing), what the link holds already
///    is discarded: it cannot be told apart from what the next request brings.
/// 2. With the ledger full, owed replies are taken until one pays a debt, for one time-out.
/// 3. When the request's answer could not be told from an owed reply, a probe goes first and
///    its answer is awaited: it pays every debt before it.
/// 4. The request goes out and its answer is awaited. Owed replies that come meanwhile are
///    dropped; anything else is a stray, which makes the exchange unclean.
/// Whatever wait ends without its answer (the time-out, a broken link, a cancellation) leaves
/// what was sent owed from then on. Only a reply can be mistaken, so a request that wants none
/// (wantsReply() false: a motor stop) needs no rules: its driver only sends it, and the engine
/// never sees it.
///
/// Every call that goes on with the exchange returns the next Action. The engine reads its
/// TimeSource only when a wait starts (for its deadline) and when a telegram that does not end
/// the wait arrives (against it); a test may give it a clock of its own. Fixed-size: it never
/// allocates. Not thread-safe: one driver at a time.
class OSTREL_API ExchangeEngine {
public:
    using Clock = std::chrono::steady_clock;

    /// Where the engine reads the time.
    class OSTREL_API TimeSource {
    public:
        virtual ~TimeSource() = default;
        virtual Clock::time_point now() const = 0;
    };
    /// The steady clock's time; the engine's own unless it is given another.
    static const TimeSource& steadyTime();

    /// `vTime` must outlive the engine.
    explicit ExchangeEngine(const TimeSource& vTime = steadyTime()) : lTime(&vTime) {}

    /// What the driver does next.
    enum class Action {
        Discard, ///< Drop what the link holds (Link::discardPending()), then call discarded().
        Send,    ///< Send telegram() (type byte first, length() bytes), then call sent().
        Receive, ///< Take one telegram, waiting until deadline() at most, then call received().
        Done,    ///< The exchange is over; ending() says how.
    };

    /// How the exchange ended.
    enum class Ending {
        Answered,      ///< Its answer is the telegram handed to the last received().
        Unanswered,    ///< No answer to awaited() within the time-out; what was sent is owed.
        LedgerFull,    ///< Replies owed to OwedReplies::kCapacity requests, and none came within
                       ///< the time-out: nothing was sent.
        SendFailed,    ///< The link did not take a telegram: linkStatus() says how.
        ReceiveFailed, ///< The link broke while a reply was awaited: linkStatus() says how.
        Cancelled,     ///< The driver gave the wait up (cancel()).
    };

    /// Whether a telegram (type byte first) wants a reply: a direct or system command that asks
    /// for one.
    static bool wantsReply(const std::uint8_t* vTelegram, std::size_t vLength) {
        return vLength >= 2 && (vTelegram[0] == Ostrel::Op::kDirectWithReply ||
                                vTelegram[0] == Ostrel::Op::kSystemWithReply);
    }

    /// Starts an exchange of `vTelegram` (type byte first, wantsReply()), which must stay as it
    /// is until the exchange is done. Each wait for a reply lasts `vReplyTimeout`.
    Action begin(const std::uint8_t* vTelegram, std::size_t vLength,
                 std::chrono::milliseconds vReplyTimeout);
    /// The link's pending bytes were dropped.
    Action discarded();
    /// What the link's send() of telegram() returned.
    Action sent(IoStatus vStatus);
    /// What the link's receive() returned: Ok with the telegram, or why none came. Timeout
    /// means the wait reached deadline(): a driver that polls without waiting calls this with
    /// Timeout only once deadline() has passed.
    Action received(IoStatus vStatus, const std::uint8_t* vTelegram, std::size_t vLength);
    /// Gives up the wait under way; its reply is owed from then on.
    Action cancel();
    /// The link was opened again: nothing is owed and nothing waits to be discarded.
    void reset();

    /// What to send (Action::Send): the request, or the probe that goes before it.
    const std::uint8_t* telegram() const { return lToSend; }
    std::size_t length() const { return lToSendLength; }
    /// Until when to wait for a telegram (Action::Receive).
    Clock::time_point deadline() const { return lDeadline; }

    Ending ending() const { return lEnding; }
    /// The link's status that ended the exchange (SendFailed, ReceiveFailed).
    IoStatus linkStatus() const { return lLinkStatus; }
    /// The opcode of the reply the last wait was for: the request's, or a probe's.
    std::uint8_t awaited() const { return lAwaited; }
    /// Whether the last wait saw a telegram that was neither its answer nor an owed reply.
    bool sawStray() const { return lSawStray; }
    /// Whether the last wait ended at its deadline on a telegram that did not answer it (a
    /// peer that keeps sending), rather than on silence.
    bool endedOnTelegram() const { return lEndedOnTelegram; }
    /// The replies still owed.
    const OwedReplies& owed() const { return lOwed; }

private:
    enum class Stage { Idle, Room, SendProbe, Probe, SendRequest, Answer };

    Action settle();
    Action sendRequestOrProbe();
    Action send(Stage vStage, const std::uint8_t* vTelegram, std::size_t vLength);
    Action await(Stage vStage, std::uint8_t vOpcode);
    Action leaveRoom(IoStatus vStatus, const std::uint8_t* vTelegram, std::size_t vLength);
    Action finish(Ending vEnding, IoStatus vStatus = IoStatus::Ok);
    Action giveUp(Ending vEnding, IoStatus vStatus = IoStatus::Ok);

    const TimeSource* lTime;
    OwedReplies lOwed;
    // Telegrams nobody asked for arrived, or the framing broke: drop what waits before the next
    // request that wants a reply.
    bool lUnclean = false;
    Stage lStage = Stage::Idle;
    const std::uint8_t* lRequest = nullptr;
    std::size_t lRequestLength = 0;
    std::chrono::milliseconds lTimeout{0};
    std::array<std::uint8_t, 2> lProbe{};
    const std::uint8_t* lToSend = nullptr;
    std::size_t lToSendLength = 0;
    Clock::time_point lDeadline;
    std::uint8_t lAwaited = 0;
    bool lSawStray = false;
    bool lEndedOnTelegram = false;
    Ending lEnding = Ending::Answered;
    IoStatus lLinkStatus = IoStatus::Ok;
};

} // namespace Comm

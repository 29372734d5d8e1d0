#pragma once

#include <ostrel/cancellation.h>
#include <ostrel/exchange_engine.h>
#include <ostrel/export.h>
#include <ostrel/link.h>
#include <ostrel/outcome.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Comm {

struct LinkOpening;

/// The transport: owns the link to one brick and exchanges telegrams over it.
///
/// The connect operations honour the environment variable OSTREL_LINK: when it is set, all
/// three open the link it names (tcp://HOST:PORT, usb://[SERIAL], bt://NAME-or-ADDRESS,
/// serial://PATH, sim://) instead of their default.
///
/// Nothing throws. Every operation records its outcome; lastOutcome() tells why the calling
/// thread's last one failed. Nothing blocks without a time-out, and every wait can be cut short
/// with a Cancellation (setCancellation()).
///
/// Thread safety: one transport may be used from several threads at once; each exchange (a
/// request and its reply) is whole, exchanges of different threads take turns, and
/// lockExchanges() keeps a sequence of them together.
class OSTREL_API SerialCommunication {
public:
    /// Which way a traced telegram went.
    enum class TraceDirection { Sent, Received };
    /// Told of every telegram that went over the link, type byte first, framing removed.
    /// `vLink` names the link (as in the transport's messages). Called on the thread that
    /// exchanges; it must not use this transport.
    using TraceHook = std::function<void(TraceDirection vDirection, const std::uint8_t* vBytes,
                                         std::size_t vLength, const std::string& vLink)>;

    SerialCommunication();
    ~SerialCommunication();
    SerialCommunication(const SerialCommunication&) = delete;
    SerialCommunication& operator=(const SerialCommunication&) = delete;

    /// Opens the first USB brick (or OSTREL_LINK's link). True when a link is open.
    bool open();
    /// Opens the first Bluetooth brick found (or OSTREL_LINK's link).
    bool openBT();
    /// Opens the Bluetooth brick with this name or address (or OSTREL_LINK's link).
    bool openBT(const char* vName);
    /// Opens the link a URI names, whatever OSTREL_LINK says.
    bool openUri(const std::string& vUri);
    /// Adopts a link opened by the caller (a test link, an in-process virtual brick).
    bool openLink(std::unique_ptr<Link> vLink);
    /// Closes the link; harmless when none is open.
    void close();
    bool isOpen() const;

    /// Sends a direct command: the body starts with the opcode. With vReply 1 the call waits
    /// for the reply and copies it, from the echoed opcode on, into vReplyBuffer (at most
    /// vReplyLength bytes; bytes not written keep their value).
    ///
    /// What reaches the buffer:
    /// - a reply with status 0x00 (or 0x20, "I2C transfer pending", which is no error) is copied
    ///   when it holds at least vReplyLength bytes; a shorter one is MalformedReply and writes
    ///   nothing;
    /// - a reply with any other status is copied as far as it goes, so that the caller can read
    ///   the status byte at offset 1, and lastOutcome() is BrickStatus;
    /// - every other failure (no reply, a lost link, a reply to another request) writes nothing.
    ///
    /// The protocol numbers no replies, so a reply that comes after its request timed out could
    /// pass for a newer one. The transport keeps count of the replies owed (see OwedReplies):
    /// late replies are dropped however late they come, and when the answer to a request could
    /// not be told from an owed reply (the last request that timed out had the same opcode),
    /// a probe that only reads (the battery level, or the firmware versions) goes first, and
    /// its reply clears the debt. An owed reply that never comes costs time-outs, never a wrong
    /// value; opening the link again clears every debt.
    void sendDirectCommand(std::uint16_t vReply, const std::uint8_t* vBody, std::int32_t vLength,
                           std::uint8_t* vReplyBuffer, std::int32_t vReplyLength);

    /// Sends a system command the same way; returns true when a matching reply with status
    /// 0x00 or 0x20 arrived (or, without a reply, when the telegram went out).
    ///
    /// Replies whose length depends on what the brick has (a poll buffer) pass `vReceived`:
    /// then a reply shorter than vReplyLength is taken too, and vReceived says how many bytes
    /// of vReplyBuffer it filled.
    bool sendSystemCommand(std::uint16_t vReply, const std::uint8_t* vBody, std::int32_t vLength,
                           std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                           std::int32_t* vReceived = nullptr);

    /// Stores the brick's name (at most 15 bytes) and a NUL into a 255-byte buffer; leaves the
    /// buffer alone when the brick cannot be asked.
    void getName(char* vName);
    /// Sets the brick's name (cut to 15 bytes); true when the brick confirms it.
    bool setName(const char* vName);

    /// Records that a caller refused a request before sending anything (bad input): the
    /// outcome becomes BadRequest with this sentence.
    void refuse(std::string vMessage);

    /// The largest telegram (type byte included) the open link carries, from kUsbTelegramSize
    /// (USB, TCP, and without a link) to kMaxTelegramSize (Bluetooth): a request body may be
    /// one byte shorter; a longer one is refused with BadRequest before anything is sent.
    std::size_t maxTelegramSize() const;

    /// Reply time-out; by default the open link's own (a few hundred ms on USB, more on
    /// Bluetooth). Zero or less restores that default; more than a day is cut to a day.
    void setTimeout(std::chrono::milliseconds vTimeout);
    std::chrono::milliseconds timeout() const;

    /// Outcome of the calling thread's last operation on this transport (Ok when it made
    /// none). Outcomes are kept for the 16 threads that used the transport last.
    Outcome lastOutcome() const;
    /// Replaces the calling thread's last outcome with one found above the transport: a request
    /// refused before it was sent, or the first failure of a sequence whose clean-up exchanges
    /// came after it.
    void recordOutcome(Outcome vOutcome);

    /// Attaches the token that cancels this transport's waits (see Cancellation); an empty
    /// pointer detaches it. Several transports may share one token.
    void setCancellation(std::shared_ptr<Cancellation> vCancellation);
    std::shared_ptr<Cancellation> cancellation() const;
    /// Whether the attached token is cancelled now (its check is asked first); false without
    /// one. Waits above the transport ask this between their steps.
    bool cancelled() const;
    /// Records that the calling thread's operation gave up because the token was cancelled.
    void recordCancelled();

    /// Keeps the calling thread's exchanges together until the lock is released: other threads
    /// wait for it. For multi-step operations whose steps must not be interleaved with another
    /// thread's (an I2C transaction on a port). Exchanges lock by themselves; holding this lock
    /// is allowed while they do.
    std::unique_lock<std::recursive_mutex> lockExchanges() const;

    /// Sets (or, with an empty hook, removes) the hook told of every telegram this transport
    /// sends and receives. Without a hook nothing is traced and nothing is spent on it.
    void setTraceHook(TraceHook vHook);
    /// The open link's brickTime(): the clock that polls of the brick are bounded by. Without a
    /// link, the computer's monotonic clock.
    std::chrono::microseconds brickTime() const;
    /// Lets `vDuration` of that time go by (the link's letTimePass(); a sleep without a link),
    /// in steps of at most 50 ms; false when the attached Cancellation was cancelled first.
    /// Other threads' exchanges go on meanwhile, unless this thread holds lockExchanges().
    bool letTimePass(std::chrono::microseconds vDuration);

private:
    bool exchange(std::uint8_t vType, const std::uint8_t* vBody, std::int32_t vLength,
                  std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                  std::int32_t* vReceived = nullptr);
    bool openTarget(const std::string& vUri);
    bool adopt(LinkOpening vOpening);
    bool exchangeReplied(const std::uint8_t* vTelegram, std::size_t vLength,
                         std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                         std::int32_t* vReceived);
    bool conclude(std::chrono::milliseconds vWait, const std::uint8_t* vReply, std::size_t vSize,
                  std::uint8_t* vReplyBuffer, std::int32_t vReplyLength, std::int32_t* vReceived);
    void failLink(const char* vWhat, IoStatus vStatus);
    void fail(OutcomeCode vCode, std::string vMessage);
    void succeed();
    Outcome& ownOutcome();
    std::shared_ptr<Link> currentLink() const;
    bool receiveSliced(std::uint8_t* vBuffer, std::size_t& vSize, std::chrono::milliseconds vLeft,
                       std::chrono::steady_clock::time_point vDeadline, IoStatus& vStatus);
    void trace(TraceDirection vDirection, const std::uint8_t* vBytes, std::size_t vLength) const;

    // Taken by every exchange, recursively so that a multi-step operation may hold it over its
    // exchanges.
    mutable std::recursive_mutex lMutex;
    // Shared so that letTimePass() can use the link outside the lock while close() runs.
    std::shared_ptr<Link> lLink;
    TraceHook lTraceHook;
    std::shared_ptr<Cancellation> lCancellation;
    std::chrono::milliseconds lTimeout{0};
    struct ThreadOutcome {
        std::thread::id thread;
        std::uint64_t written = 0;
        Outcome outcome;
    };
    // One per thread that used the transport lately; the least recently written goes first.
    std::vector<ThreadOutcome> lOutcomes;
    std::uint64_t lOutcomeWrites = 0;
    // The replies owed to requests that timed out, probes, and the clean-up after strays.
    ExchangeEngine lEngine;
};

} // namespace Comm

#pragma once

#include <ostrel/export.h>
#include <ostrel/link.h>
#include <ostrel/outcome.h>
#include <ostrel/owed_replies.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Comm {

struct LinkOpening;

/// The transport: owns the link to one brick and exchanges telegrams over it.
///
/// The connect operations honour the environment variable OSTREL_LINK: when it is set, all
/// three open the link it names (tcp://HOST:PORT, usb://[SERIAL], bt://NAME-or-ADDRESS,
/// serial://PATH, sim://) instead of their default.
///
/// Nothing throws. Every operation records its outcome; lastOutcome() tells why the last one
/// failed. Nothing blocks without a time-out.
///
/// Thread safety: one object is used from one thread at a time; separate objects are
/// independent and may be used from separate threads.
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

    /// Outcome of the last operation.
    const Outcome& lastOutcome() const;
    /// Replaces the last outcome with one found above the transport: a request refused before
    /// it was sent, or the first failure of a sequence whose clean-up exchanges came after it.
    void recordOutcome(Outcome vOutcome);

    /// Sets (or, with an empty hook, removes) the hook told of every telegram this transport
    /// sends and receives. Without a hook nothing is traced and nothing is spent on it.
    void setTraceHook(TraceHook vHook);
    /// The open link's brickTime(): the clock that polls of the brick are bounded by. Without a
    /// link, the computer's monotonic clock.
    std::chrono::microseconds brickTime() const;
    /// Lets `vDuration` of that time go by (the link's letTimePass(); a sleep without a link).
    void letTimePass(std::chrono::microseconds vDuration);

private:
    bool exchange(std::uint8_t vType, const std::uint8_t* vBody, std::int32_t vLength,
                  std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                  std::int32_t* vReceived = nullptr);
    bool openTarget(const std::string& vUri);
    bool adopt(LinkOpening vOpening);
    bool awaitReply(std::uint8_t vOpcode, std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                    std::int32_t* vReceived);
    bool settleDebts(std::uint8_t vOpcode);
    bool drainDebts();
    void failLink(const char* vWhat, IoStatus vStatus);
    void fail(OutcomeCode vCode, std::string vMessage);
    void succeed();
    void trace(TraceDirection vDirection, const std::uint8_t* vBytes, std::size_t vLength) const;

    std::unique_ptr<Link> lLink;
    TraceHook lTraceHook;
    std::chrono::milliseconds lTimeout{0};
    Outcome lOutcome;
    // Telegrams nobody asked for arrived, or the framing broke: drop what waits before the next
    // request that wants a reply.
    bool lUnclean = false;
    // Requests that timed out, whose replies may still come.
    OwedReplies lOwed;
};

} // namespace Comm

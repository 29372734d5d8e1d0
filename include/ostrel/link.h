#pragma once

#include <ostrel/export.h>
#include <ostrel/outcome.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Comm {

/// Largest telegram a brick takes or sends over any link, type byte included: its Bluetooth
/// buffer (a READ answers up to 122 data bytes in it).
constexpr std::size_t kMaxTelegramSize = 128;
/// Largest telegram over USB (one bulk packet), and the size assumed wherever the link to the
/// brick is not known to be Bluetooth.
constexpr std::size_t kUsbTelegramSize = 64;

/// Result of one link operation.
enum class IoStatus {
    Ok,
    Timeout,   ///< Nothing (or not a whole telegram) arrived before the deadline.
    Closed,    ///< The peer went away or the device disappeared; later calls fail fast.
    Malformed, ///< The framing itself was broken (zero or oversized length).
    Error,     ///< Any other I/O failure; see errorText().
};

/// A byte link to one brick that carries whole telegrams.
///
/// Contract:
/// - send() hands over one telegram (type byte first, at most maxTelegramSize() bytes) and
///   returns once it is written or failed; it never blocks longer than the link's own
///   write time-out. When part of a frame went out and the rest could not, the peer is out of
///   step for good: the link closes itself (Closed) and errorText() says so.
/// - receive() waits at most `vTimeout` for one whole telegram. Framing (the 2-byte length of
///   stream links) is removed; short reads are looped over inside. On Ok, `vLength` is the
///   telegram's size (at most `vCapacity`; a longer telegram is Malformed). Part of a telegram
///   that came before the time ran out stays with the link: the next receive() goes on with it,
///   so that a caller may wait in short steps.
/// - discardPending() drops what is already waiting, part of a telegram included, without
///   blocking and within a bound (a peer that never stops sending cannot hold it). The transport calls it only before a request
///   that follows an unclean exchange (a time-out, a stray telegram, broken framing), never on
///   the fast path.
/// - After Closed, every further call returns Closed at once.
/// - errorText() describes the last failure in a few words, with its root cause
///   (e.g. "connection reset by peer").
///
/// A link is used from one thread at a time, except brickTime() and letTimePass(): those
/// may be called from any thread while another exchanges.
class OSTREL_API Link {
public:
    virtual ~Link() = default;

    virtual IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) = 0;
    virtual IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                             std::chrono::milliseconds vTimeout) = 0;
    virtual void discardPending() = 0;

    /// The largest telegram this link carries to the brick and back, type byte included:
    /// kUsbTelegramSize over USB and wherever the brick's own link is unknown (TCP),
    /// kMaxTelegramSize over Bluetooth and the serial devices bound to it. A longer telegram
    /// is refused by send() (Error) and is never cut.
    virtual std::size_t maxTelegramSize() const { return kUsbTelegramSize; }

    /// How long a reply may take on this kind of link.
    virtual std::chrono::milliseconds replyTimeout() const = 0;

    /// For a caller that waits on many things at once (a relay's loop) and then receives with
    /// no wait: a descriptor (on Windows, a socket) that turns readable when more of the brick's
    /// bytes have come, and writable when a telegram would go out without waiting. -1 where the
    /// link has none (USB). Bytes the link holds already do not make it readable: receive until
    /// it times out before waiting on it.
    virtual int readyDescriptor() const { return -1; }

    /// A short name of the far end, e.g. "tcp://127.0.0.1:5555" or "USB 001/004".
    virtual std::string describe() const = 0;

    virtual std::string errorText() const = 0;

    /// The time at the brick's end, for waits measured on the brick's side of the link (how
    /// long an I2C transfer may take). A link onto a brick with a clock of its own (a virtual
    /// brick in this process, perhaps on a manual clock) reports that clock; any other link the
    /// computer's monotonic clock.
    virtual std::chrono::microseconds brickTime() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    /// Lets `vDuration` of brickTime() go by: sleeps, or moves the brick's manual clock on.
    virtual void letTimePass(std::chrono::microseconds vDuration) {
        std::this_thread::sleep_for(vDuration);
    }
};

/// Opens the link a URI names (the URIs SerialCommunication::openUri takes), with no transport
/// on it: for a program that passes telegrams on itself, such as a relay serving the brick to
/// others. nullptr when it cannot be opened; `vWhy` then says why (code and message).
OSTREL_API std::unique_ptr<Link> openLinkByUri(const std::string& vUri, Outcome& vWhy);

} // namespace Comm

#pragma once

#include <ostrel/link.h>
#include <ostrel/serial_communication.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace OstrelTest {

using Bytes = std::vector<std::uint8_t>;

/// What a ScriptedLink saw and will answer; shared so that a test can look at it after the
/// link has been handed to a transport.
struct LinkScript {
    /// Every telegram sent, type byte first.
    std::vector<Bytes> sent;
    /// Telegrams waiting to be received, in order.
    std::deque<Bytes> incoming;
    /// Called for every telegram sent; what it returns is queued to be received.
    std::function<std::vector<Bytes>(const Bytes&)> responder;
    /// How often discardPending() threw queued telegrams away.
    int drained = 0;
    /// How many ScriptedLink objects on this script were destroyed.
    int destroyed = 0;
    /// When set, every receive reports the link as closed.
    bool closed = false;
    /// What the link says it carries.
    std::size_t maxTelegramSize = Comm::kUsbTelegramSize;
};

/// The in-memory link under the transport: records telegrams and plays scripted replies.
/// It never waits: a receive with nothing queued is a time-out at once.
class ScriptedLink : public Comm::Link {
public:
    explicit ScriptedLink(std::shared_ptr<LinkScript> vScript);
    ~ScriptedLink() override;

    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::size_t maxTelegramSize() const override { return lScript->maxTelegramSize; }
    std::chrono::milliseconds replyTimeout() const override;
    std::string describe() const override;
    std::string errorText() const override;

private:
    std::shared_ptr<LinkScript> lScript;
};

/// A transport opened on a fresh ScriptedLink, and the script behind it.
struct ScriptedTransport {
    std::shared_ptr<Comm::SerialCommunication> communication;
    std::shared_ptr<LinkScript> script;
};
ScriptedTransport makeScriptedTransport();

/// A responder that answers every request wanting a reply with 0x02, the opcode, status 0
/// and then `vPayload`, whatever the opcode.
std::function<std::vector<Bytes>(const Bytes&)> replyWith(Bytes vPayload);

} // namespace OstrelTest

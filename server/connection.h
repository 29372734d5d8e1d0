#pragma once

#include "brick_port.h"
#include "handle_ledger.h"
#include "local_link.h"
#include "server.h"
#include "unique_fd.h"

#include <ostrel/frame_codec.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Serve {

// Bytes read from one client at a time: enough for a burst of telegrams, and a bound on what
// one client can make the server hold.
constexpr std::size_t kReadChunk = 512;

/// One client of the brick: a TCP connection, the pseudo-terminal, or an in-process caller.
struct Connection {
    UniqueFd fd;
    std::string name;
    bool pty = false;
    std::shared_ptr<LocalChannel> local;
    Comm::FrameAssembler frames;
    /// Read but not yet cut into frames.
    std::array<std::uint8_t, kReadChunk> input{};
    std::size_t inputStart = 0;
    std::size_t inputEnd = 0;
    /// frames.telegram() waits for its turn at the brick.
    bool telegramReady = false;
    /// Its telegram is with the brick now.
    bool inFlight = false;
    Clock::time_point frameStarted;
    Clock::time_point lastInput;
    /// Last time the brick did work for it (a telegram other than a keep-alive, sent or
    /// answered), or it connected.
    Clock::time_point lastWork;
    /// When its telegram with the brick now was sent.
    Clock::time_point sentAt;
    /// The pseudo-terminal after input that is not a frame: input is thrown away until quiet.
    bool resyncing = false;
    /// Framed replies not yet taken by the peer.
    std::vector<std::uint8_t> outbox;
    /// Its clients reach the brick as over Bluetooth.
    Sim::ReceiveBuffer buffer{Sim::Channel::Bluetooth, {}};
    /// What it has open on the brick, closed for it when it goes.
    HandleLedger handles;
    /// It gave the server's key (or the server asks for none).
    bool keyed = false;
    bool dropped = false;

    /// Whether it waits on the brick: a telegram of its own with the brick or queued for it,
    /// or one arriving.
    bool waitingOnBrick() const {
        return inFlight || telegramReady || frames.midFrame() || inputStart < inputEnd;
    }
};

/// What the server says of its connections, through ServerOptions::log: notable events always,
/// comings and goings only when verbose.
class ServerLog {
public:
    explicit ServerLog(const ServerOptions& vOptions) : lOptions(vOptions) {}

    void event(const std::string& vLine) const;
    void connection(const std::string& vLine) const;
    /// Marks the connection to be dropped, and says why.
    void drop(Connection& vConnection, const std::string& vWhy) const;

private:
    const ServerOptions& lOptions;
};

/// Moves `vSoonest` to `vWhen` when that comes first.
void earliest(std::optional<Clock::time_point>& vSoonest, Clock::time_point vWhen);

std::string milliseconds(std::chrono::milliseconds vTime);

} // namespace Serve

#pragma once

#include <ostrel/sim/virtual_brick.h>

#include "server.h"

#include <cstdint>
#include <string>
#include <thread>

namespace OstrelBench {

/// A virtual brick on a real-time clock, served over TCP on 127.0.0.1 (a port the system
/// chooses) and over a pseudo-terminal by Sim::Server on a thread of its own, as `ostrel sim`
/// serves it. An ultrasonic sensor 42 cm from a wall sits on input 4.
class ServedBrick {
public:
    ServedBrick();
    ~ServedBrick();
    ServedBrick(const ServedBrick&) = delete;
    ServedBrick& operator=(const ServedBrick&) = delete;

    std::uint16_t port() const;
    std::string uri() const;
    /// The pseudo-terminal's device file and its serial:// URI.
    std::string ptyPath() const;
    std::string ptyUri() const;
    Sim::VirtualBrick& brick() { return lBrick; }

private:
    Sim::VirtualBrick lBrick;
    Sim::Server lServer;
    std::thread lThread;
};

/// A blocking client that frames telegrams by hand: the least a program can do to exchange
/// telegrams with the served brick, to compare the library against. Per exchange it makes three
/// system calls: one write of the frame, one read of the length, one read of the telegram.
class RawClient {
public:
    /// Over TCP to 127.0.0.1.
    explicit RawClient(std::uint16_t vPort);
    /// Over a serial device file (the pseudo-terminal), in raw mode.
    explicit RawClient(const std::string& vDevice);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    /// Sends one telegram and reads the one reply; returns the reply's length, 0 on failure.
    std::size_t exchange(const std::uint8_t* vTelegram, std::size_t vLength, std::uint8_t* vReply);

private:
    bool readExactly(std::uint8_t* vBytes, std::size_t vLength);

    int lFd = -1;
    bool lSocket = false;
};

} // namespace OstrelBench

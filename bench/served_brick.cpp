/*
 * Sets up both ends of a benchmark connection inside one process. ServedBrick and RelayedBrick
 * each open a server, then run it on a thread of their own until they are destroyed; RawClient
 * connects to such a server by port or device file and exchanges length-prefixed telegrams. A
 * failure during set-up ends the process, whereas a failed exchange returns 0 to the caller.
 */
#include "served_brick.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace OstrelBench {
namespace {

// Ports count from 0, so this is input 4.
constexpr int kSonarPort = 3;

Serve::ServerOptions localOptions(Serve::Pace vPace) {
    Serve::ServerOptions lOptions;
    // Port 0 lets the system pick a free one, so several servers can run side by side; port()
    // tells which.
    lOptions.port = 0;
    lOptions.pace = vPace;
    lOptions.pty = true;
    return lOptions;
}

[[noreturn]] void giveUp(const std::string& vWhy) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", vWhy.c_str());
    std::exit(1);
}

// The brick the relay serves; the benchmark cannot go on without it.
std::unique_ptr<Comm::Link> openOrNull(const std::string& vTarget) {
    // A failed open ends in giveUp(), so the result is never null and RelayedBrick can pass it
    // straight to its server.
    Comm::Outcome lWhy;
    auto lLink = Comm::openLinkByUri(vTarget, lWhy);
    if (!lLink) {
        giveUp(lWhy.message);
    }
    return lLink;
}

} // namespace

// lServer is built from lBrick, so lBrick must stay declared before it in the class.
ServedBrick::ServedBrick(Serve::Pace vPace) : lServer(lBrick, localOptions(vPace)) {
    lBrick.plug(kSonarPort, Sim::Device::Ultrasonic);
    lBrick.setDistance(kSonarPort, 42);
    const std::string lError = lServer.open();
    if (!lError.empty()) {
        giveUp(lError);
    }
    // Started last, so that run() begins with the sensor plugged and the server open. The thread
    // holds this, so the object must stay where it is.
    lThread = std::thread([this] { lServer.run(); });
}

ServedBrick::~ServedBrick() {
    // stop() comes first because join() waits for run() to return; destroying the thread unjoined
    // would terminate the program.
    lServer.stop();
    lThread.join();
}

std::uint16_t ServedBrick::port() const { return lServer.port(); }

std::string ServedBrick::uri() const { return "tcp://127.0.0.1:" + std::to_string(port()); }

RelayedBrick::RelayedBrick(const std::string& vTarget)
    : lServer(openOrNull(vTarget), localOptions(Serve::kNoPace)) {
    const std::string lError = lServer.open();
    if (!lError.empty()) {
        giveUp(lError);
    }
    lThread = std::thread([this] { lServer.run(); });
}

RelayedBrick::~RelayedBrick() {
    lServer.stop();
    lThread.join();
}

std::uint16_t RelayedBrick::port() const { return lServer.port(); }
std::string ServedBrick::ptyPath() const { return lServer.ptyPath(); }

std::string ServedBrick::ptyUri() const { return "serial://" + ptyPath(); }

RawClient::RawClient(std::uint16_t vPort) {
    lFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(vPort);
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (lFd < 0 ||
        ::connect(lFd, reinterpret_cast<const sockaddr*>(&lAddress), sizeof lAddress) != 0) {
        giveUp(std::string("raw client cannot connect: ") + std::strerror(errno));
    }
    // As the library's TCP link does.
    const int lNoDelay = 1;
    ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
    // Makes exchange() use send(), whose MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE. A terminal is no socket and needs write().
    lSocket = true;
}

RawClient::RawClient(const std::string& vDevice) {
    lFd = ::open(vDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios lSettings{};
    if (lFd < 0 || ::tcgetattr(lFd, &lSettings) != 0) {
        giveUp("raw client cannot open " + vDevice + ": " + std::strerror(errno));
    }
    ::cfmakeraw(&lSettings);
    // read() blocks until at least one byte is there, with no time limit.
    lSettings.c_cc[VMIN] = 1;
    lSettings.c_cc[VTIME] = 0;
    ::tcsetattr(lFd, TCSANOW, &lSettings);
}

RawClient::~RawClient() { ::close(lFd); }

std::size_t RawClient::exchange(const std::uint8_t* vTelegram, std::size_t vLength,
                                std::uint8_t* vReply) {
    // vLength may be at most 64, and vReply needs room for 64 bytes.
    std::uint8_t lFrame[2 + 64];
    // The length goes low byte first: the telegram 00 0B is sent as 02 00 00 0B.
    lFrame[0] = static_cast<std::uint8_t>(vLength);
    lFrame[1] = 0;
    std::memcpy(lFrame + 2, vTelegram, vLength);
    const ssize_t lWritten = lSocket ? ::send(lFd, lFrame, vLength + 2, MSG_NOSIGNAL)
                                     : ::write(lFd, lFrame, vLength + 2);
    if (lWritten != static_cast<ssize_t>(vLength + 2)) {
        return 0;
    }
    std::uint8_t lHeader[2];
    if (!readExactly(lHeader, 2)) {
        return 0;
    }
    const std::size_t lSize = lHeader[0] | (static_cast<std::size_t>(lHeader[1]) << 8);
    if (lSize == 0 || lSize > 64 || !readExactly(vReply, lSize)) {
        return 0;
    }
    return lSize;
}

bool RawClient::readExactly(std::uint8_t* vBytes, std::size_t vLength) {
    // One read() may return part of the bytes: a 5-byte reply arriving as 3 and 2 takes two
    // rounds. End of stream or an error gives false.
    while (vLength > 0) {
        const ssize_t lRead = ::read(lFd, vBytes, vLength);
        if (lRead <= 0) {
            return false;
        }
        vBytes += lRead;
        vLength -= static_cast<std::size_t>(lRead);
    }
    return true;
}

} // namespace OstrelBench

#include "server.h"

#include "frame_assembler.h"
#include "pseudo_terminal.h"
#include "tcp_listener.h"
#include "unique_fd.h"

#include "comm/errno_text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace Serve {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one client per turn: small enough that one busy client cannot hold the
// others back for long, large enough for a burst of telegrams.
constexpr std::size_t kReadChunk = 512;
// Connections accepted per turn, so that a flood of them does not stall the clients served.
constexpr int kAcceptsPerTurn = 16;

/// One stream that carries framed telegrams: a TCP client or the pseudo-terminal.
struct Connection {
    UniqueFd fd;
    std::string name;
    bool pty = false;
    FrameAssembler frames;
    Clock::time_point frameStarted;
    /// After a bad length on the pseudo-terminal: input is thrown away until it pauses.
    bool resyncing = false;
    Clock::time_point lastInput;
    /// Framed replies not yet taken by the peer. While it holds anything nothing more is read
    /// from this peer, which bounds it to the replies of one read.
    std::vector<std::uint8_t> outbox;
    bool dropped = false;
};

std::string peerName(const sockaddr_storage& vAddress, socklen_t vSize) {
    char lHost[NI_MAXHOST] = {};
    char lPort[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&vAddress), vSize, lHost, sizeof lHost,
                      lPort, sizeof lPort, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "tcp client";
    }
    const std::string lHostText(lHost);
    return "tcp client " +
           (lHostText.find(':') == std::string::npos ? lHostText : "[" + lHostText + "]") + ":" +
           lPort;
}

} // namespace

class Server::Loop {
public:
    Loop(Sim::TelegramHandler& vHandler, ServerOptions vOptions)
        : lHandler(vHandler), lOptions(std::move(vOptions)) {
        int lPipe[2];
        if (::pipe2(lPipe, O_NONBLOCK | O_CLOEXEC) == 0) {
            lWakeRead = UniqueFd(lPipe[0]);
            lWakeWrite = UniqueFd(lPipe[1]);
        } else {
            lWakeError = "cannot create the wake-up pipe: " + Comm::errnoText(errno);
        }
    }

    std::string open();
    std::string run();
    void stop();
    void watch(int vFd, InputHandler vHandler) { lWatched.push_back({vFd, std::move(vHandler)}); }

    std::uint16_t port() const { return lListener.port; }
    std::string ptyPath() const { return lPtyPath; }
    bool reachableFromNetwork() const { return lListener.fd.valid() && !lListener.loopback; }

private:
    struct Watched {
        int fd;
        InputHandler handler;
    };

    void log(const std::string& vLine) const;
    void acceptClients();
    void serve(Connection& vConnection, short vEvents);
    void receive(Connection& vConnection);
    void answer(Connection& vConnection);
    void flush(Connection& vConnection);
    void drop(Connection& vConnection, const std::string& vWhy);
    std::optional<Clock::time_point> deadline(const Connection& vConnection) const;
    void expireFrames(Clock::time_point vNow);
    int pollTimeoutMs(Clock::time_point vNow) const;
    void serveWatched(const std::vector<pollfd>& vFds, std::size_t vFirst);
    void removeDropped();
    std::vector<Connection*> connections() const;

    Sim::TelegramHandler& lHandler;
    ServerOptions lOptions;
    UniqueFd lWakeRead;
    UniqueFd lWakeWrite;
    std::string lWakeError;
    TcpListener lListener;
    UniqueFd lPtySlave;
    std::string lPtyPath;
    std::unique_ptr<Connection> lPty;
    std::vector<std::unique_ptr<Connection>> lClients;
    std::vector<Watched> lWatched;
    bool lRefusing = false;
};

std::string Server::Loop::open() {
    if (!lWakeError.empty()) {
        return lWakeError;
    }
    lListener = openTcpListener(lOptions.host, lOptions.port);
    if (!lListener.fd.valid()) {
        return lListener.error;
    }
    if (lOptions.pty) {
        PseudoTerminal lTerminal = openPseudoTerminal();
        if (!lTerminal.master.valid()) {
            lListener.fd.reset();
            return lTerminal.error;
        }
        lPty = std::make_unique<Connection>();
        lPty->fd = std::move(lTerminal.master);
        lPty->name = "serial device " + lTerminal.path;
        lPty->pty = true;
        lPtySlave = std::move(lTerminal.slave);
        lPtyPath = lTerminal.path;
    }
    return "";
}

void Server::Loop::stop() {
    if (lWakeWrite.valid()) {
        const std::uint8_t lByte = 1;
        // A full pipe already holds a wake-up; nothing else can go wrong worth reporting.
        [[maybe_unused]] const ssize_t lWritten = ::write(lWakeWrite.get(), &lByte, 1);
    }
}

std::string Server::Loop::run() {
    if (!lWakeError.empty()) {
        return lWakeError;
    }
    std::vector<pollfd> lFds;
    for (;;) {
        const std::vector<Connection*> lConnections = connections();
        lFds.clear();
        lFds.push_back({lWakeRead.get(), POLLIN, 0});
        lFds.push_back({lListener.fd.get(), POLLIN, 0});
        for (const Connection* lConnection : lConnections) {
            const short lEvents = lConnection->outbox.empty() ? POLLIN : POLLOUT;
            lFds.push_back({lConnection->fd.get(), lEvents, 0});
        }
        const std::size_t lFirstWatched = lFds.size();
        for (const Watched& lWatch : lWatched) {
            lFds.push_back({lWatch.fd, POLLIN, 0});
        }

        const int lReady = ::poll(lFds.data(), lFds.size(), pollTimeoutMs(Clock::now()));
        if (lReady < 0) {
            if (errno == EINTR) {
                continue;
            }
            return "poll: " + Comm::errnoText(errno);
        }
        if (lFds[0].revents != 0) {
            std::uint8_t lScratch[64];
            while (::read(lWakeRead.get(), lScratch, sizeof lScratch) > 0) {
            }
            return "";
        }
        if ((lFds[1].revents & POLLIN) != 0) {
            acceptClients();
        }
        for (std::size_t lIndex = 0; lIndex < lConnections.size(); ++lIndex) {
            if (lFds[2 + lIndex].revents != 0) {
                serve(*lConnections[lIndex], lFds[2 + lIndex].revents);
            }
        }
        serveWatched(lFds, lFirstWatched);
        expireFrames(Clock::now());
        removeDropped();
    }
}

void Server::Loop::log(const std::string& vLine) const {
    if (lOptions.log) {
        lOptions.log(vLine);
    }
}

void Server::Loop::acceptClients() {
    for (int lTurn = 0; lTurn < kAcceptsPerTurn; ++lTurn) {
        sockaddr_storage lAddress{};
        socklen_t lSize = sizeof lAddress;
        const int lFd = ::accept4(lListener.fd.get(), reinterpret_cast<sockaddr*>(&lAddress),
                                  &lSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (lFd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                log("accept: " + Comm::errnoText(errno));
            }
            return;
        }
        if (lClients.size() >= lOptions.maxClients) {
            ::close(lFd);
            if (!lRefusing) {
                log(std::to_string(lOptions.maxClients) +
                    " clients connected: refusing further connections");
                lRefusing = true;
            }
            continue;
        }
        const int lNoDelay = 1;
        ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
        auto lClient = std::make_unique<Connection>();
        lClient->fd = UniqueFd(lFd);
        lClient->name = peerName(lAddress, lSize);
        log(lClient->name + " connected");
        lClients.push_back(std::move(lClient));
    }
}

void Server::Loop::serve(Connection& vConnection, short vEvents) {
    if ((vEvents & POLLNVAL) != 0) {
        drop(vConnection, "descriptor closed");
        return;
    }
    // An error or hang-up shows up in the read() or write() that follows.
    if (!vConnection.outbox.empty()) {
        flush(vConnection);
    } else {
        receive(vConnection);
    }
}

void Server::Loop::receive(Connection& vConnection) {
    std::uint8_t lBytes[kReadChunk];
    const ssize_t lRead = ::read(vConnection.fd.get(), lBytes, sizeof lBytes);
    if (lRead == 0) {
        drop(vConnection, vConnection.frames.midFrame() ? "disconnected in the middle of a frame"
                                                        : "disconnected");
        return;
    }
    if (lRead < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            drop(vConnection, "read: " + Comm::errnoText(errno));
        }
        return;
    }
    vConnection.lastInput = Clock::now();
    if (vConnection.resyncing) {
        return;
    }
    const std::size_t lCount = static_cast<std::size_t>(lRead);
    std::size_t lOffset = 0;
    while (lOffset < lCount) {
        if (!vConnection.frames.midFrame()) {
            vConnection.frameStarted = Clock::now();
        }
        std::size_t lUsed = 0;
        const FrameAssembler::Step lStep =
            vConnection.frames.take(lBytes + lOffset, lCount - lOffset, lUsed);
        lOffset += lUsed;
        if (lStep == FrameAssembler::Step::Telegram) {
            answer(vConnection);
        } else if (lStep == FrameAssembler::Step::BadLength) {
            const std::string lWhy =
                "frame length " + std::to_string(vConnection.frames.badLength());
            if (vConnection.pty) {
                // A stream has no frame marker to find again; a pause in the input is the
                // only sign that whatever comes next starts a frame.
                log(vConnection.name + ": " + lWhy + ", discarding input until it pauses");
                vConnection.resyncing = true;
                break;
            }
            drop(vConnection, lWhy);
            return;
        }
    }
    flush(vConnection);
}

void Server::Loop::answer(Connection& vConnection) {
    std::uint8_t lReply[Comm::kMaxTelegramSize] = {};
    const std::size_t lLength =
        std::min(lHandler.handleTelegram(vConnection.frames.telegram(),
                                         vConnection.frames.telegramLength(), lReply),
                 Comm::kMaxTelegramSize);
    if (lLength == 0) {
        return;
    }
    vConnection.outbox.push_back(static_cast<std::uint8_t>(lLength & 0xFFu));
    vConnection.outbox.push_back(static_cast<std::uint8_t>(lLength >> 8));
    vConnection.outbox.insert(vConnection.outbox.end(), lReply, lReply + lLength);
}

void Server::Loop::flush(Connection& vConnection) {
    while (!vConnection.outbox.empty()) {
        // send() keeps a vanished TCP peer from raising SIGPIPE; a terminal only takes write().
        const ssize_t lWritten = vConnection.pty
                                     ? ::write(vConnection.fd.get(), vConnection.outbox.data(),
                                               vConnection.outbox.size())
                                     : ::send(vConnection.fd.get(), vConnection.outbox.data(),
                                              vConnection.outbox.size(), MSG_NOSIGNAL);
        if (lWritten > 0) {
            vConnection.outbox.erase(vConnection.outbox.begin(),
                                     vConnection.outbox.begin() + lWritten);
            continue;
        }
        if (lWritten < 0 && errno == EINTR) {
            continue;
        }
        if (lWritten < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            drop(vConnection, "write: " + Comm::errnoText(errno));
        }
        return;
    }
}

void Server::Loop::drop(Connection& vConnection, const std::string& vWhy) {
    log(vConnection.name + ": " + vWhy + (vConnection.pty ? "; no longer served" : ""));
    vConnection.dropped = true;
}

std::optional<Clock::time_point> Server::Loop::deadline(const Connection& vConnection) const {
    // While replies wait for the peer nothing is read, so its input cannot progress.
    if (vConnection.dropped || !vConnection.outbox.empty()) {
        return std::nullopt;
    }
    if (vConnection.resyncing) {
        return vConnection.lastInput + lOptions.resyncPause;
    }
    if (vConnection.frames.midFrame()) {
        return vConnection.frameStarted + lOptions.frameTimeout;
    }
    return std::nullopt;
}

void Server::Loop::expireFrames(Clock::time_point vNow) {
    for (Connection* lConnection : connections()) {
        const auto lDeadline = deadline(*lConnection);
        if (!lDeadline || vNow < *lDeadline) {
            continue;
        }
        if (lConnection->resyncing) {
            log(lConnection->name + ": input paused, reading frames again");
            lConnection->resyncing = false;
            lConnection->frames.reset();
            continue;
        }
        const std::string lWhy =
            "frame not completed within " + std::to_string(lOptions.frameTimeout.count()) + " ms";
        if (lConnection->pty) {
            log(lConnection->name + ": " + lWhy + ", discarded");
            lConnection->frames.reset();
        } else {
            drop(*lConnection, lWhy);
        }
    }
}

int Server::Loop::pollTimeoutMs(Clock::time_point vNow) const {
    int lTimeout = -1;
    for (const Connection* lConnection : connections()) {
        const auto lDeadline = deadline(*lConnection);
        if (!lDeadline) {
            continue;
        }
        const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(*lDeadline - vNow);
        // Rounded up so that the wake-up never comes just short of the deadline.
        const int lMs = lLeft.count() <= 0 ? 0 : static_cast<int>(lLeft.count()) + 1;
        lTimeout = lTimeout < 0 ? lMs : std::min(lTimeout, lMs);
    }
    return lTimeout;
}

void Server::Loop::serveWatched(const std::vector<pollfd>& vFds, std::size_t vFirst) {
    std::vector<bool> lDone(vFds.size() - vFirst, false);
    for (std::size_t lIndex = 0; lIndex < lDone.size(); ++lIndex) {
        const short lEvents = vFds[vFirst + lIndex].revents;
        if (lEvents == 0) {
            continue;
        }
        lDone[lIndex] = (lEvents & POLLNVAL) != 0 || !lWatched[lIndex].handler();
    }
    // Handlers may have added watches behind the ones polled.
    for (std::size_t lIndex = lDone.size(); lIndex-- > 0;) {
        if (lDone[lIndex]) {
            lWatched.erase(lWatched.begin() + static_cast<std::ptrdiff_t>(lIndex));
        }
    }
}

void Server::Loop::removeDropped() {
    const auto lEnd = std::remove_if(lClients.begin(), lClients.end(),
                                     [](const auto& vClient) { return vClient->dropped; });
    if (lEnd != lClients.end()) {
        lClients.erase(lEnd, lClients.end());
        lRefusing = false;
    }
    if (lPty && lPty->dropped) {
        lPty.reset();
    }
}

std::vector<Connection*> Server::Loop::connections() const {
    std::vector<Connection*> lAll;
    if (lPty) {
        lAll.push_back(lPty.get());
    }
    for (const auto& lClient : lClients) {
        lAll.push_back(lClient.get());
    }
    return lAll;
}

Server::Server(Sim::TelegramHandler& vHandler, ServerOptions vOptions)
    : lLoop(std::make_unique<Loop>(vHandler, std::move(vOptions))) {}

Server::~Server() = default;

std::string Server::open() { return lLoop->open(); }

std::uint16_t Server::port() const { return lLoop->port(); }

std::string Server::ptyPath() const { return lLoop->ptyPath(); }

bool Server::reachableFromNetwork() const { return lLoop->reachableFromNetwork(); }

void Server::watch(int vFd, InputHandler vHandler) { lLoop->watch(vFd, std::move(vHandler)); }

std::string Server::run() { return lLoop->run(); }

void Server::stop() { lLoop->stop(); }

} // namespace Serve

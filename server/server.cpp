/*
 * Shares one brick among TCP clients, an optional pseudo-terminal and in-process callers. A single
 * loop reads their bytes, cuts them into telegrams, screens them and hands them to a BrickPort one
 * exchange at a time, then sends each reply back to the connection that asked. open() has to
 * succeed before run(), which repeats turn() until it is stopped or fails. Other threads reach the
 * loop through two socket pairs, one to stop it and one to announce in-process work; connections
 * and handle ledgers belong to the loop alone and have no lock.
 */
#include "server.h"

#include <ostrel/frame_codec.h>
#include <ostrel/opcodes.h>

#include "admission.h"
#include "client_rules.h"
#include "connection.h"
#include "handler_port.h"
#include "link_port.h"
#include "local_link.h"
#include "pseudo_terminal.h"
#include "server_key.h"
#include "system_io.h"
#include "tcp_listener.h"
#include "unique_fd.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace Serve {
namespace {

// Whether a whole frame of a telegram the brick would take (a request's type byte, an opcode)
// starts at vAt and ends within the vLength bytes.
bool plausibleFrameAt(const std::uint8_t* vBytes, std::size_t vLength, std::size_t vAt) {
    // The header, the type byte and an opcode have to be inside the buffer before the lines below
    // read them.
    if (vAt + 4 > vLength) {
        return false;
    }
    const std::size_t lSize = Comm::Frame::lengthOf(vBytes + vAt);
    // The top bit is masked off so that a type byte matches with or without it: 0x81 is compared
    // as 0x01.
    const std::uint8_t lType = vBytes[vAt + Comm::Frame::kHeaderSize] & 0x7F;
    return lSize >= 2 && Comm::Frame::isTelegramLength(lSize) &&
           (lType == Ostrel::Op::kDirectWithReply || lType == Ostrel::Op::kSystemWithReply) &&
           vAt + Comm::Frame::kHeaderSize + lSize <= vLength;
}

// Where in one read of an out-of-step pseudo-terminal frames plausibly start again: a plausible
// frame that ends the read or is followed by another. vLength when there is none.
std::size_t plausibleFrameStart(const std::uint8_t* vBytes, std::size_t vLength) {
    for (std::size_t lAt = 0; lAt < vLength; ++lAt) {
        if (!plausibleFrameAt(vBytes, vLength, lAt)) {
            continue;
        }
        // Random bytes can look like one frame, so what follows is checked too. With a 2-byte
        // header, a 6-byte telegram framed at 3 ends at 11: either the read ends there or another
        // plausible frame starts there.
        const std::size_t lNext =
            lAt + Comm::Frame::kHeaderSize + Comm::Frame::lengthOf(vBytes + lAt);
        if (lNext == vLength || plausibleFrameAt(vBytes, vLength, lNext)) {
            return lAt;
        }
    }
    return vLength;
}

// Replies a client may leave untaken before nothing more of its telegrams goes to the brick.
constexpr std::size_t kOutboxLimit = 1024;
// Replies an in-process caller may leave untaken; older ones make way.
constexpr std::size_t kLocalReplies = 8;

} // namespace

class Server::Loop {
public:
    // A constructor has no way to return an error text, so a failure is kept in lSetupError, which
    // open() and run() return before doing anything else.
    Loop(std::unique_ptr<BrickPort> vPort, ServerOptions vOptions)
        : lPort(std::move(vPort)), lOptions(std::move(vOptions)),
          lPokeWrite(std::make_shared<UniqueFd>()) {
        if (!lSockets.error().empty()) {
            lSetupError = lSockets.error();
        } else if (!makeWakePair(lWakeRead, lWakeWrite) || !makeWakePair(lPokeRead, *lPokeWrite)) {
            lSetupError = "cannot create a wake-up socket pair: " + errorText(lastError());
        }
    }
    // Reaches channels opened without run() or after it ended as well, so that their callers learn
    // that nobody will serve them.
    ~Loop() { closeLocals(); }

    std::string open();
    std::string run();
    void stop();
    // lWatched has no lock, so a watch is added before run() or from a handler, which runs on the
    // loop's own thread.
    void watch(int vFd, InputHandler vHandler) { lWatched.push_back({vFd, std::move(vHandler)}); }
    std::unique_ptr<Comm::Link> openLocalLink();

    std::uint16_t port() const { return lListener.port; }
    std::string ptyPath() const { return lPtyPath; }
    bool reachableFromNetwork() const { return lListener.fd.valid() && !lListener.loopback; }

private:
    // The descriptor is not owned: ending a watch forgets it and leaves it open.
    struct Watched {
        int fd;
        InputHandler handler;
    };

    std::string turn(std::vector<pollfd>& vFds);
    void adoptLocals();
    bool wantsRead(const Connection& vConnection) const;
    bool hasTelegram(Connection& vConnection) const;
    void receive(Connection& vConnection, Clock::time_point vNow);
    void cutFrames(Connection& vConnection, Clock::time_point vNow);
    void feedBrick(Clock::time_point vNow);
    Connection* nextWithTelegram();
    bool answeredHere(Connection& vConnection, const std::uint8_t* vTelegram, std::size_t vLength);
    bool othersSearchModules(const Connection& vConnection) const;
    void freeIdleHandles(const Connection& vWanting, Clock::time_point vNow);
    void collectExchange(Clock::time_point vNow);
    void deliver(Connection& vConnection, const ExchangeResult& vResult);
    void flush(Connection& vConnection);
    std::optional<Clock::time_point> deadline(const Connection& vConnection) const;
    void expire(Clock::time_point vNow);
    std::optional<Clock::time_point> nextDeadline();
    void serveWatched(const std::vector<pollfd>& vFds, std::size_t vFirst);
    void removeDropped();
    void closeLocals();

    // Declared first, so that it is set up before any socket below is made and goes after all of
    // them are closed.
    SocketUse lSockets;
    std::unique_ptr<BrickPort> lPort;
    ServerOptions lOptions;
    UniqueFd lWakeRead;
    UniqueFd lWakeWrite;
    UniqueFd lPokeRead;
    // Shared with every LocalChannel, so a caller's link that outlives the loop still holds an
    // open descriptor to write to.
    std::shared_ptr<UniqueFd> lPokeWrite;
    std::string lSetupError;
    TcpListener lListener;
    UniqueFd lPtySlave;
    std::string lPtyPath;
    std::vector<std::unique_ptr<Connection>> lConnections;
    ServerLog lLog{lOptions};
    // Built from lOptions, lLog and lConnections, so it has to stay declared after all three.
    Admission lAdmission{lOptions, lLog, lConnections};
    std::vector<Watched> lWatched;
    // Where the next search for a telegram starts. It may point past the end after clients were
    // removed; nextWithTelegram() wraps it.
    std::size_t lNextTurn = 0;
    // True from begin() until take() yields the result, also for a close out of lClosing, when
    // lInFlight is null.
    bool lBrickBusy = false;
    // The client whose telegram is with the brick, not owned. It stays valid because
    // removeDropped() keeps a connection that is in flight.
    Connection* lInFlight = nullptr;
    // A copy of the in-process request being sent: once its slot is released, the caller may
    // overwrite the original.
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lLocalTelegram{};
    // Closes of handles that clients who went left open; sent before any client's telegram.
    std::deque<HandleLedger::Telegram> lClosing;
    Sim::ReceiveBuffer lClosingBuffer{Sim::Channel::Bluetooth, {}};
    std::mutex lNewLocalsMutex;
    // Channels handed over by other threads under lNewLocalsMutex, until adoptLocals() turns them
    // into connections on the loop's thread.
    std::vector<std::shared_ptr<LocalChannel>> lNewLocals;
};

std::string Server::Loop::open() {
    if (!lSetupError.empty()) {
        return lSetupError;
    }
    lListener = openTcpListener(lOptions.host, lOptions.port);
    if (!lListener.fd.valid()) {
        return lListener.error;
    }
    // Whether the address is a loopback one is known only from the opened listener, so the check
    // comes after it, and the listener is closed again on refusal.
    if (!lListener.loopback && lOptions.key.empty()) {
        lListener.fd.reset();
        return "a server reachable from the network (" + lOptions.host +
               ") serves only clients with its key: give it one";
    }
    if (lOptions.pty) {
        PseudoTerminal lTerminal = openPseudoTerminal();
        if (!lTerminal.master.valid()) {
            lListener.fd.reset();
            return lTerminal.error;
        }
        // The terminal joins the connections without passing Admission, which is why
        // removeDropped() does not report it to Admission::left() either.
        auto lPty = std::make_unique<Connection>();
        lPty->fd = std::move(lTerminal.master);
        lPty->name = "serial device " + lTerminal.path;
        lPty->pty = true;
        lConnections.push_back(std::move(lPty));
        lPtySlave = std::move(lTerminal.slave);
        lPtyPath = lTerminal.path;
    }
    return "";
}

// The byte stays in the socket until the loop reads it, so a stop() that comes before run() still
// ends it, in its first turn. Several calls before that count as one, because drainWake() empties
// the socket.
void Server::Loop::stop() {
    if (lWakeWrite.valid()) {
        sendWake(lWakeWrite.get());
    }
}

// Only queues the channel. adoptLocals() picks it up when the poke pair is written to, so a link
// that never sends a telegram never becomes a connection.
std::unique_ptr<Comm::Link> Server::Loop::openLocalLink() {
    auto lChannel = std::make_shared<LocalChannel>();
    lChannel->poke = lPokeWrite;
    {
        std::lock_guard<std::mutex> lLock(lNewLocalsMutex);
        lNewLocals.push_back(lChannel);
    }
    return makeLocalLink(std::move(lChannel), std::chrono::milliseconds(1000),
                         lPort->maxTelegramSize());
}

// turn() answers "\n" to go on, which leaves "" free to mean an ordinary stop and any other text
// to mean a failure.
std::string Server::Loop::run() {
    if (!lSetupError.empty()) {
        return lSetupError;
    }
    std::vector<pollfd> lFds;
    for (;;) {
        const std::string lEnd = turn(lFds);
        if (lEnd != "\n") {
            closeLocals();
            return lEnd;
        }
    }
}

// One round of the loop: settle what is due, wait, serve what is ready. Returns "\n" to go on,
// otherwise what run() returns.
std::string Server::Loop::turn(std::vector<pollfd>& vFds) {
    // One time stands for all the settling below, so that a reply and the deadlines are judged
    // against the same moment.
    Clock::time_point lNow = Clock::now();
    collectExchange(lNow);
    const std::string lLost = lPort->lost();
    if (!lLost.empty()) {
        lInFlight = nullptr;
        lConnections.clear();
        return "the brick went away: " + lLost;
    }
    expire(lNow);
    // Before the brick is fed: a client gone may leave handles to close.
    removeDropped();
    feedBrick(lNow);
    lAdmission.admitWaiting(lNow);

    // The entries have fixed places: 0 the wake pair, 1 the poke pair, 2 the listener, 3 the
    // brick, then one per connection and one per watch. Something not waited on gets descriptor
    // -1, which poll() ignores, so that the places never shift.
    vFds.clear();
    vFds.push_back(pollEntry(lWakeRead.get(), POLLIN));
    vFds.push_back(pollEntry(lPokeRead.get(), POLLIN));
    // While as many wait as may, the system's backlog holds the rest.
    vFds.push_back(pollEntry(lAdmission.takesMore() ? lListener.fd.get() : -1, POLLIN));
    // This entry's result is not looked at: it only ends the wait, and collectExchange() at the
    // start of the next turn takes the reply.
    vFds.push_back(pollEntry(lBrickBusy ? lPort->readyFd() : -1, POLLIN));
    const std::size_t lFirstConnection = vFds.size();
    // Entry and connection are matched by index after the wait, so no connection may be removed in
    // between; dropping one only marks it, and removeDropped() does the rest in the next turn.
    for (const auto& lConnection : lConnections) {
        // A descriptor not waited on is left out, or its hang-up would wake the loop for ever.
        const short lEvents = !lConnection->outbox.empty() ? POLLOUT
                              : wantsRead(*lConnection)    ? POLLIN
                                                           : 0;
        vFds.push_back(pollEntry(lEvents != 0 ? lConnection->fd.get() : -1, lEvents));
    }
    const std::size_t lFirstWatched = vFds.size();
    for (const Watched& lWatch : lWatched) {
        vFds.push_back(pollEntry(lWatch.fd, POLLIN));
    }

    std::optional<Clock::duration> lLeft;
    if (const auto lDeadline = nextDeadline()) {
        // Read afresh, as the work above took time. A deadline already past gives 0, so the wait
        // returns at once and the next turn settles it.
        lLeft = std::max(Clock::duration(0), *lDeadline - Clock::now());
    }
    if (waitReady(vFds, lLeft) < 0) {
        return "poll: " + errorText(lastError());
    }
    // A stop comes before anything else that became ready in the same wait.
    if (vFds[0].revents != 0) {
        drainWake(lWakeRead.get());
        return "";
    }
    lNow = Clock::now();
    if (vFds[1].revents != 0) {
        drainWake(lPokeRead.get());
        adoptLocals();
    }
    if ((vFds[2].revents & POLLIN) != 0) {
        lAdmission.accept(lListener.fd.get(), lNow);
    }
    const std::size_t lPolled = lFirstWatched - lFirstConnection;
    // Counts only what was polled: connections added since the wait, such as the ones
    // adoptLocals() appends, sit behind these and have no entry.
    for (std::size_t lIndex = 0; lIndex < lPolled; ++lIndex) {
        const short lEvents = vFds[lFirstConnection + lIndex].revents;
        // Serving an earlier connection may have dropped this one or changed its outbox, because
        // receive() feeds the brick and flushes everybody. So the present state decides between
        // writing and reading, not the event asked for; with non-blocking descriptors a wrong
        // guess costs one transient error.
        Connection& lConnection = *lConnections[lIndex];
        if (lEvents == 0 || lConnection.dropped) {
            continue;
        }
        if ((lEvents & POLLNVAL) != 0) {
            lLog.drop(lConnection, "descriptor closed");
        } else if (!lConnection.outbox.empty()) {
            // An error or hang-up shows up in the write() or read() that follows.
            flush(lConnection);
        } else {
            receive(lConnection, lNow);
        }
    }
    serveWatched(vFds, lFirstWatched);
    return "\n";
}

void Server::Loop::adoptLocals() {
    std::lock_guard<std::mutex> lLock(lNewLocalsMutex);
    for (auto& lChannel : lNewLocals) {
        // Such a connection has no descriptor: it is polled as -1, wantsRead() is false for it,
        // and its telegrams come through the channel.
        auto lCaller = std::make_unique<Connection>();
        lCaller->name = "in-process caller";
        lCaller->local = std::move(lChannel);
        lConnections.push_back(std::move(lCaller));
    }
    lNewLocals.clear();
}

// A client is read only when everything it sent before has been dealt with and its replies are
// written. That keeps receive() from overwriting input not yet cut, and leaves a client that sends
// too fast waiting in the system's buffers.
bool Server::Loop::wantsRead(const Connection& vConnection) const {
    return vConnection.fd.valid() && !vConnection.dropped && !vConnection.inFlight &&
           !vConnection.telegramReady && vConnection.inputStart == vConnection.inputEnd &&
           vConnection.outbox.empty();
}

bool Server::Loop::hasTelegram(Connection& vConnection) const {
    if (vConnection.dropped || vConnection.inFlight) {
        return false;
    }
    if (vConnection.local) {
        std::lock_guard<std::mutex> lLock(vConnection.local->mutex);
        return vConnection.local->requestLength > 0;
    }
    // One read can bring many telegrams, whose replies pile up in the outbox if the client does
    // not take them. From 1024 bytes on its next telegram waits, while other clients go on.
    return vConnection.telegramReady && vConnection.outbox.size() < kOutboxLimit;
}

void Server::Loop::receive(Connection& vConnection, Clock::time_point vNow) {
    const long lRead = readSome(vConnection.fd.get(), vConnection.pty, vConnection.input.data(),
                                vConnection.input.size());
    // Zero bytes mean the end of the stream.
    if (lRead == 0) {
        const bool lMidFrame = vConnection.frames.midFrame();
        if (vConnection.pty) {
            // The serial side closed; the device stays for whoever opens it next.
            return;
        }
        if (lMidFrame) {
            lLog.drop(vConnection, "disconnected in the middle of a frame");
        } else {
            lLog.connection(vConnection.name + ": disconnected");
            vConnection.dropped = true;
        }
        return;
    }
    if (lRead < 0) {
        const int lError = lastError();
        if (!isTransient(lError)) {
            lLog.drop(vConnection, "read: " + errorText(lError));
        }
        return;
    }
    // Set even if the bytes are discarded below, so that a terminal's quiet period starts over
    // with each read.
    vConnection.lastInput = vNow;
    const std::size_t lEnd = static_cast<std::size_t>(lRead);
    std::size_t lFrom = 0;
    if (vConnection.resyncing) {
        // A sender that never pauses (motor commands at 20 Hz) would hold the resync for ever.
        lFrom = plausibleFrameStart(vConnection.input.data(), lEnd);
        if (lFrom == lEnd) {
            return;
        }
        lLog.event(vConnection.name + ": a plausible frame, reading frames again");
        vConnection.resyncing = false;
        // The assembler may still hold part of the broken stream, which must not be joined to the
        // new frame.
        vConnection.frames.reset();
    }
    // Bytes before the plausible frame are skipped: with 50 read and a start at 7, the assembler
    // gets the last 43.
    vConnection.inputStart = lFrom;
    vConnection.inputEnd = lEnd;
    cutFrames(vConnection, vNow);
    // Done at once, so that an idle brick gets the telegram without another round of the loop.
    feedBrick(vNow);
}

// Stops at the first whole telegram and leaves the rest between inputStart and inputEnd. The
// assembler holds one telegram at a time, so cutting goes on only once that one is answered;
// feedBrick() and collectExchange() call this again then.
void Server::Loop::cutFrames(Connection& vConnection, Clock::time_point vNow) {
    while (!vConnection.telegramReady && !vConnection.dropped &&
           vConnection.inputStart < vConnection.inputEnd) {
        // Marks the first byte of a frame only. Later reads do not move it, so a client cannot
        // stretch its time by sending a byte now and then.
        if (!vConnection.frames.midFrame()) {
            vConnection.frameStarted = vNow;
        }
        std::size_t lUsed = 0;
        const Comm::FrameAssembler::Step lStep =
            vConnection.frames.take(vConnection.input.data() + vConnection.inputStart,
                                    vConnection.inputEnd - vConnection.inputStart, lUsed);
        vConnection.inputStart += lUsed;
        if (lStep == Comm::FrameAssembler::Step::Telegram) {
            vConnection.telegramReady = true;
        } else if (lStep == Comm::FrameAssembler::Step::BadLength) {
            const std::string lWhy =
                "frame length " + std::to_string(vConnection.frames.badLength());
            if (!vConnection.pty) {
                lLog.drop(vConnection, lWhy);
                return;
            }
            // A stream has no frame marker to find again; a pause in the input is the only
            // sign that whatever comes next starts a frame.
            lLog.event(vConnection.name + ": " + lWhy + ", discarding input until it pauses");
            vConnection.resyncing = true;
            // The rest of this read is thrown away too, since nothing in it can be told to start a
            // frame.
            vConnection.inputStart = vConnection.inputEnd;
        }
    }
}

// Sends telegrams until the brick is busy or nobody has one. A port that answers within begin() is
// collected at once and the loop goes on; otherwise lBrickBusy ends it, and a later turn collects
// the reply.
void Server::Loop::feedBrick(Clock::time_point vNow) {
    while (!lBrickBusy) {
        if (!lClosing.empty()) {
            const HandleLedger::Telegram lClose = lClosing.front();
            lClosing.pop_front();
            lBrickBusy = true;
            // lInFlight is null here, so collectExchange() discards the reply: no client asked for
            // this close.
            lPort->begin(lClose.data(), lClose.size(), lClosingBuffer, vNow);
            collectExchange(vNow);
            continue;
        }
        Connection* lNext = nextWithTelegram();
        if (lNext == nullptr) {
            break;
        }
        const std::uint8_t* lTelegram = lNext->frames.telegram();
        std::size_t lLength = lNext->frames.telegramLength();
        if (lNext->local) {
            std::lock_guard<std::mutex> lLock(lNext->local->mutex);
            lLength = lNext->local->requestLength;
            std::copy_n(lNext->local->request.begin(), lLength, lLocalTelegram.begin());
            // Frees the slot before the reply is there; the lock makes sure the copy above is
            // complete before a caller can write the next request.
            lNext->local->requestLength = 0;
            lNext->local->changed.notify_all();
            lTelegram = lLocalTelegram.data();
        }
        // Keep-alives alone do not hold a slot that others wait for.
        if (lLength < 2 || lTelegram[1] != Ostrel::Op::kKeepAlive) {
            lNext->lastWork = vNow;
        }
        // Cleared before the server's own answer, because cutFrames() does nothing while a
        // telegram is marked ready.
        lNext->telegramReady = false;
        if (answeredHere(*lNext, lTelegram, lLength)) {
            if (!lNext->dropped) {
                cutFrames(*lNext, vNow);
            }
            continue;
        }
        // The ledger has to know the telegram before begin(): the collectExchange() below may
        // already pass it the reply.
        lNext->handles.sent(lTelegram, lLength);
        lNext->sentAt = vNow;
        lNext->inFlight = true;
        lInFlight = lNext;
        lBrickBusy = true;
        lPort->begin(lTelegram, lLength, lNext->buffer, vNow);
        collectExchange(vNow);
    }
    // Sends the replies and refusals gathered above without waiting for a poll round; what does
    // not fit stays in the outbox.
    for (const auto& lConnection : lConnections) {
        if (!lConnection->outbox.empty() && !lConnection->dropped) {
            flush(*lConnection);
        }
    }
}

// Takes turns: the search starts after the client served last.
Connection* Server::Loop::nextWithTelegram() {
    const std::size_t lCount = lConnections.size();
    for (std::size_t lStep = 0; lStep < lCount; ++lStep) {
        // With three clients and lNextTurn 2 the order is 2, 0, 1. If client 0 has a telegram, the
        // next search starts at 1, so a busy client cannot be served twice while another waits.
        const std::size_t lIndex = (lNextTurn + lStep) % lCount;
        if (hasTelegram(*lConnections[lIndex])) {
            lNextTurn = (lIndex + 1) % lCount;
            return lConnections[lIndex].get();
        }
    }
    return nullptr;
}

// The key, and what no client may ask of a shared brick, are answered by the server itself.
bool Server::Loop::answeredHere(Connection& vConnection, const std::uint8_t* vTelegram,
                                std::size_t vLength) {
    const bool lKeyTelegram = vLength >= 2 && vTelegram[0] == Ostrel::Op::kSystemWithReply &&
                              vTelegram[1] == Ostrel::Op::kServerKey;
    // Only TCP clients need the key: an in-process caller has no descriptor, and the terminal is
    // exempt.
    const bool lNeedsKey = !lOptions.key.empty() && vConnection.fd.valid() && !vConnection.pty;
    if (lKeyTelegram) {
        // Where no key is needed, any key is accepted, so a client may send one without knowing
        // whether the server asks for it.
        const bool lTaken = !lNeedsKey || sameKey(lOptions.key, vTelegram + 2, vLength - 2);
        ExchangeResult lAnswer;
        lAnswer.reply = {Ostrel::Op::kReply, Ostrel::Op::kServerKey,
                         static_cast<std::uint8_t>(lTaken ? 0x00 : 0x8A)};
        lAnswer.replyLength = 3;
        deliver(vConnection, lAnswer);
        if (lTaken) {
            vConnection.keyed = true;
        } else {
            // Written now, because feedBrick() skips dropped connections and the refusal would
            // never leave the outbox.
            flush(vConnection);
            lLog.drop(vConnection, "wrong key");
        }
        return true;
    }
    if (lNeedsKey && !vConnection.keyed) {
        lLog.drop(vConnection, "a telegram before the key (this server asks for one)");
        return true;
    }
    ClientRules lRules;
    lRules.bootAndWipe = lOptions.allowBootAndWipe;
    lRules.handleShare = lOptions.handleShare;
    lRules.replyRoom = lPort->maxTelegramSize();
    const Screening lScreening = screenTelegram(vTelegram, vLength, vConnection.handles,
                                                othersSearchModules(vConnection), lRules);
    // An empty refusal lets the telegram through to the brick. Otherwise the screening has
    // prepared the answer, and deliver() sends nothing if its length is 0.
    if (lScreening.refusal.empty()) {
        return false;
    }
    lLog.event(vConnection.name + ": " + lScreening.refusal);
    deliver(vConnection, lScreening.answer);
    return true;
}

bool Server::Loop::othersSearchModules(const Connection& vConnection) const {
    // Dropped clients not yet removed count too: their search stays open on the brick until its
    // close has been sent.
    for (const auto& lConnection : lConnections) {
        if (lConnection.get() != &vConnection && lConnection->handles.holdsModuleSearch()) {
            return true;
        }
    }
    return false;
}

// A client found no free handle: the TCP client that holds some and has given the brick no
// work for longest, once that is idleWhenFull, is dropped, and its handles closed for it, so
// that silent clients cannot keep the brick's handles from others for good.
void Server::Loop::freeIdleHandles(const Connection& vWanting, Clock::time_point vNow) {
    // Dropping only marks the client; its handles are closed in the next turn. The wanting client
    // therefore still gets the brick's refusal and finds a free handle when it asks again.
    // In-process callers, the terminal and clients still waiting on the brick are passed over.
    Connection* lIdlest = nullptr;
    for (const auto& lConnection : lConnections) {
        const bool lHolds =
            lConnection->handles.held() > 0 || lConnection->handles.holdsModuleSearch();
        if (lConnection.get() != &vWanting && lHolds && lConnection->fd.valid() &&
            !lConnection->pty && !lConnection->dropped && !lConnection->waitingOnBrick() &&
            vNow >= lConnection->lastWork + lOptions.idleWhenFull &&
            (lIdlest == nullptr || lConnection->lastWork < lIdlest->lastWork)) {
            lIdlest = lConnection.get();
        }
    }
    if (lIdlest != nullptr) {
        lLog.drop(*lIdlest, "holds " + std::to_string(lIdlest->handles.held()) +
                                " file handles, gave the brick no work in " +
                                milliseconds(lOptions.idleWhenFull) +
                                ", and another client found none free");
    }
}

// Takes the finished exchange, if there is one, and settles it in order: the brick is free, the
// ledgers learn what the reply opened, and the client gets its reply and its next telegram cut.
void Server::Loop::collectExchange(Clock::time_point vNow) {
    ExchangeResult lResult;
    if (!lBrickBusy || !lPort->take(vNow, lResult)) {
        return;
    }
    lBrickBusy = false;
    Connection* lClient = lInFlight;
    lInFlight = nullptr;
    if (lClient == nullptr) {
        return;
    }
    lClient->inFlight = false;
    // Its idle time starts when the brick has done its work, not when the work began: a slow
    // brick makes no client look idle.
    if (lClient->lastWork == lClient->sentAt) {
        // The times are equal only if the telegram counted as work. Sent at 100 ms and answered at
        // 400 ms, it moves lastWork to 400; a keep-alive sent at 500 leaves it there.
        lClient->lastWork = vNow;
    }
    // Done even for a client already dropped, so that a handle opened by its last telegram is
    // closed when it is removed.
    const int lOpened = lClient->handles.answered(lResult.reply.data(), lResult.replyLength);
    if (lOpened >= 0) {
        // The brick gave it out, so it was free: whoever else thought to hold it does not.
        for (const auto& lConnection : lConnections) {
            // Without this, the other client's departure would close a handle that now belongs to
            // this one.
            if (lConnection.get() != lClient) {
                lConnection->handles.forget(static_cast<std::uint8_t>(lOpened));
            }
        }
    } else if (foundNoFreeHandle(lResult.reply.data(), lResult.replyLength)) {
        freeIdleHandles(*lClient, vNow);
    }
    if (lClient->dropped) {
        return;
    }
    deliver(*lClient, lResult);
    // Input unread meanwhile was not late: the clock of its frame starts again.
    lClient->lastInput = vNow;
    cutFrames(*lClient, vNow);
}

// Only queues the reply, framed for a descriptor or as it is for a channel; writing is left to
// flush(). A length of 0 means there is no reply.
void Server::Loop::deliver(Connection& vConnection, const ExchangeResult& vResult) {
    if (vResult.replyLength == 0) {
        return;
    }
    if (vConnection.local) {
        std::lock_guard<std::mutex> lLock(vConnection.local->mutex);
        // A caller that stopped taking replies must not make the queue grow: the ninth pushes out
        // the first.
        if (vConnection.local->replies.size() >= kLocalReplies) {
            vConnection.local->replies.pop_front();
        }
        vConnection.local->replies.push_back(vResult);
        vConnection.local->changed.notify_all();
        return;
    }
    std::uint8_t lHeader[Comm::Frame::kHeaderSize];
    Comm::Frame::putHeader(lHeader, vResult.replyLength);
    vConnection.outbox.insert(vConnection.outbox.end(), std::begin(lHeader), std::end(lHeader));
    vConnection.outbox.insert(vConnection.outbox.end(), vResult.reply.begin(),
                              vResult.reply.begin() +
                                  static_cast<std::ptrdiff_t>(vResult.replyLength));
}

void Server::Loop::flush(Connection& vConnection) {
    while (!vConnection.outbox.empty()) {
        const long lWritten = writeSome(vConnection.fd.get(), vConnection.pty,
                                        vConnection.outbox.data(), vConnection.outbox.size());
        if (lWritten > 0) {
            // A short write keeps the rest in order: of 66 bytes with 40 written, 26 stay at the
            // front for the next try.
            vConnection.outbox.erase(vConnection.outbox.begin(),
                                     vConnection.outbox.begin() + lWritten);
            continue;
        }
        const int lError = lastError();
        if (lWritten < 0 && !isTransient(lError)) {
            if (vConnection.pty) {
                // Nobody has the serial side open: the replies have no one to go to.
                vConnection.outbox.clear();
                return;
            }
            lLog.drop(vConnection, "write: " + errorText(lError));
            return;
        }
        // Interrupted or full: the loop comes back when it takes more.
        return;
    }
}

// When input has to be complete, if a frame is pending. No time runs while the server itself is
// not reading the client. A terminal is judged by the silence since its last input, a TCP client
// by the age of its whole frame.
std::optional<Clock::time_point> Server::Loop::deadline(const Connection& vConnection) const {
    if (!wantsRead(vConnection)) {
        return std::nullopt;
    }
    if (vConnection.pty && (vConnection.resyncing || vConnection.frames.midFrame())) {
        return vConnection.lastInput + lOptions.quietPeriod;
    }
    if (vConnection.frames.midFrame()) {
        return vConnection.frameStarted + lOptions.frameTimeout;
    }
    return std::nullopt;
}

void Server::Loop::expire(Clock::time_point vNow) {
    for (const auto& lConnection : lConnections) {
        const auto lDeadline = deadline(*lConnection);
        if (!lDeadline || vNow < *lDeadline) {
            continue;
        }
        if (lConnection->pty) {
            if (!lConnection->resyncing) {
                lLog.event(lConnection->name + ": frame left unfinished, discarded");
            }
            lLog.event(lConnection->name + ": input quiet, reading frames again");
            // The silence is taken as the gap between frames, so the next byte is read as the
            // start of a header.
            lConnection->resyncing = false;
            lConnection->frames.reset();
            continue;
        }
        lLog.drop(*lConnection,
                  "frame not completed within " + milliseconds(lOptions.frameTimeout));
    }
    lAdmission.expire(vNow);
}

std::optional<Clock::time_point> Server::Loop::nextDeadline() {
    std::optional<Clock::time_point> lSoonest;
    // A port without a due time ends the wait through readyFd() instead.
    if (lBrickBusy && lPort->dueAt()) {
        earliest(lSoonest, *lPort->dueAt());
    }
    for (const auto& lConnection : lConnections) {
        if (const auto lDeadline = deadline(*lConnection)) {
            earliest(lSoonest, *lDeadline);
        }
    }
    lAdmission.nextDeadline(lSoonest);
    return lSoonest;
}

// Runs the handler of each watch that became ready. A handler that returns false ends its watch.
void Server::Loop::serveWatched(const std::vector<pollfd>& vFds, std::size_t vFirst) {
    const std::size_t lPolled = vFds.size() - vFirst;
    std::vector<bool> lDone(lPolled, false);
    for (std::size_t lIndex = 0; lIndex < lPolled; ++lIndex) {
        const short lEvents = vFds[vFirst + lIndex].revents;
        if (lEvents == 0) {
            continue;
        }
        if ((lEvents & POLLNVAL) != 0) {
            // poll() would report a closed descriptor at once in every round, so its watch ends
            // without calling the handler.
            lDone[lIndex] = true;
            continue;
        }
        // A copy: the handler may add watches, and the vector may move under it.
        const InputHandler lHandler = lWatched[lIndex].handler;
        lDone[lIndex] = !lHandler();
    }
    // Watches added by the handlers sit behind the ones polled.
    for (std::size_t lIndex = lPolled; lIndex-- > 0;) {
        // Going backwards keeps the lower indices right: with 1 and 3 done, erasing 3 first leaves
        // 1 in its place.
        if (lDone[lIndex]) {
            lWatched.erase(lWatched.begin() + static_cast<std::ptrdiff_t>(lIndex));
        }
    }
}

void Server::Loop::removeDropped() {
    for (const auto& lConnection : lConnections) {
        if (lConnection->local && !lConnection->dropped) {
            std::lock_guard<std::mutex> lLock(lConnection->local->mutex);
            // The flag is shared with the caller's side, so it is read under the channel's lock
            // and copied; from here on the caller is treated like any dropped client.
            lConnection->dropped = lConnection->local->closed;
        }
    }
    // The test has side effects, which works because std::remove_if applies it exactly once to
    // each element. Only the unique_ptrs move, not the connections, so lInFlight stays valid.
    const auto lEnd = std::remove_if(lConnections.begin(), lConnections.end(), [&](const auto& v) {
        // One whose telegram is with the brick stays until the reply says what it opened.
        if (!v->dropped || v->inFlight) {
            return false;
        }
        for (const HandleLedger::Telegram& lClose : v->handles.closing()) {
            lClosing.push_back(lClose);
        }
        if (v->fd.valid() && !v->pty) {
            lAdmission.left();
        }
        return true;
    });
    lConnections.erase(lEnd, lConnections.end());
}

// Marks the channels closed and wakes whoever waits on them. lNewLocalsMutex is taken before a
// channel's mutex; code that ever needs both has to keep that order, or two threads could block
// each other.
void Server::Loop::closeLocals() {
    for (const auto& lConnection : lConnections) {
        if (lConnection->local) {
            std::lock_guard<std::mutex> lLock(lConnection->local->mutex);
            lConnection->local->closed = true;
            lConnection->local->changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> lLock(lNewLocalsMutex);
    for (const auto& lChannel : lNewLocals) {
        std::lock_guard<std::mutex> lChannelLock(lChannel->mutex);
        lChannel->closed = true;
        lChannel->changed.notify_all();
    }
}

// std::move() is only a cast here: the options are moved inside make_unique, after the pace for
// the HandlerPort has been read.
Server::Server(Sim::TelegramHandler& vHandler, ServerOptions vOptions)
    : lLoop(std::make_unique<Loop>(std::make_unique<HandlerPort>(vHandler, vOptions.pace),
                                   std::move(vOptions))) {}

Server::Server(std::unique_ptr<Comm::Link> vLink, ServerOptions vOptions)
    : lLoop(std::make_unique<Loop>(std::make_unique<LinkPort>(std::move(vLink)),
                                   std::move(vOptions))) {}

// Defined here because destroying the unique_ptr needs the complete Loop, which only this file
// has.
Server::~Server() = default;

std::string Server::open() { return lLoop->open(); }

std::uint16_t Server::port() const { return lLoop->port(); }

std::string Server::ptyPath() const { return lLoop->ptyPath(); }

bool Server::reachableFromNetwork() const { return lLoop->reachableFromNetwork(); }

void Server::watch(int vFd, InputHandler vHandler) { lLoop->watch(vFd, std::move(vHandler)); }

std::unique_ptr<Comm::Link> Server::openLocalLink() { return lLoop->openLocalLink(); }

std::string Server::run() { return lLoop->run(); }

void Server::stop() { lLoop->stop(); }

} // namespace Serve

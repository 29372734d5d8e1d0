#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OstrelTest {

/// A brick impostor behind a pseudo-terminal: the serial link opens the terminal side
/// (path()), the peer serves the master side on its own thread, cutting what arrives into
/// length-framed telegrams and handing each to a handler, which answers with sendFrame or
/// sendRaw, or not at all.
class PtyPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Handler = std::function<void(PtyPeer&, const Bytes&)>;

    explicit PtyPeer(Handler vHandler);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    /// The terminal side's device path; empty when no pseudo-terminal could be made.
    const std::string& path() const { return lPath; }
    std::string uri() const { return "serial://" + lPath; }

    /// Writes one telegram with its 2-byte length.
    void sendFrame(const Bytes& vTelegram);
    /// Writes bytes as they are, framing or not.
    void sendRaw(const Bytes& vBytes);
    /// Closes the master side, as a line that drops. Call it from the handler.
    void hangUp();
    /// Every telegram received so far.
    std::vector<Bytes> received();

private:
    void run();

    Handler lHandler;
    std::atomic<int> lMaster{-1};
    // Keeps the terminal side open while no link has it, so that the master does not
    // report a hang-up before the link opens.
    int lHeldTerminal = -1;
    std::string lPath;
    std::atomic<bool> lStopping{false};
    std::mutex lMutex;
    std::vector<Bytes> lReceived;
    std::thread lThread;
};

} // namespace OstrelTest

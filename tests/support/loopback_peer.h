#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OstrelTest {

/// A brick impostor on 127.0.0.1 (port chosen by the system): it accepts connections one at a
/// time, cuts what arrives into length-framed telegrams and hands each to a handler on its own
/// thread. The handler answers with sendFrame/sendRaw, or not at all.
class LoopbackPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Handler = std::function<void(LoopbackPeer&, const Bytes&)>;

    explicit LoopbackPeer(Handler vHandler);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return lPort; }
    std::string uri() const;

    /// Writes one telegram with its 2-byte length to the connected client.
    void sendFrame(const Bytes& vTelegram);
    /// Writes bytes as they are, framing or not.
    void sendRaw(const Bytes& vBytes);
    /// Drops the current client connection.
    void dropClient();
    /// Every telegram received so far.
    std::vector<Bytes> received();

private:
    void run();
    void serve(int vClient);

    Handler lHandler;
    int lListener = -1;
    std::uint16_t lPort = 0;
    std::atomic<bool> lStopping{false};
    std::atomic<int> lClient{-1};
    std::mutex lMutex;
    std::vector<Bytes> lReceived;
    std::thread lThread;
};

} // namespace OstrelTest

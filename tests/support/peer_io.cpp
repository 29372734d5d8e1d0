/*
 * Turns a byte stream into telegrams for a peer's thread: serveFrames reads a 2-byte length and
 * then that many bytes, both through readExactly, and passes the result on.
 */
#include "peer_io.h"

#include <poll.h>
#include <unistd.h>

namespace OstrelTest {
namespace {

constexpr int kPollMs = 10;

} // namespace

bool readExactly(int vFd, std::uint8_t* vBytes, std::size_t vLength,
                 const std::atomic<bool>& vStopping) {
    std::size_t lDone = 0;
    while (lDone < vLength) {
        if (vStopping) {
            return false;
        }
        pollfd lPoll{vFd, POLLIN, 0};
        // A quiet line just goes round again, so vStopping is looked at about every 10 ms.
        if (::poll(&lPoll, 1, kPollMs) <= 0) {
            continue;
        }
        // A stream may deliver fewer bytes than asked for; lDone marks where the next part goes.
        const ssize_t lRead = ::read(vFd, vBytes + lDone, vLength - lDone);
        if (lRead <= 0) {
            return false;
        }
        lDone += static_cast<std::size_t>(lRead);
    }
    return true;
}

void serveFrames(int vFd, const std::atomic<bool>& vStopping,
                 const std::function<bool()>& vKeepGoing,
                 const std::function<void(std::vector<std::uint8_t>)>& vTelegram) {
    while (!vStopping && vKeepGoing()) {
        std::uint8_t lHeader[2];
        if (!readExactly(vFd, lHeader, 2, vStopping)) {
            return;
        }
        // Low byte first: 05 00 announces 5 bytes. A length of zero gives an empty telegram.
        std::vector<std::uint8_t> lTelegram(
            static_cast<std::size_t>(lHeader[0] | (lHeader[1] << 8)));
        if (!readExactly(vFd, lTelegram.data(), lTelegram.size(), vStopping)) {
            return;
        }
        vTelegram(std::move(lTelegram));
    }
}

} // namespace OstrelTest

/*
 * Gives a test its own end of a TCP connection or serial device, with one object owning one
 * descriptor. Telegrams go out as a 2-byte length and a body, and come back the same way through
 * readExactly. Reads and waitClosed turn their time-out into a fixed deadline at the start, so
 * that several short waits cannot add up to more than was asked for.
 */
#include "raw_stream.h"

#include "protocol/deadline.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OstrelTest {

RawStream RawStream::connectTcp(std::uint16_t vPort) {
    const int lFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lAddress.sin_port = htons(vPort);
    if (::connect(lFd, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0) {
        ::close(lFd);
        return RawStream(-1);
    }
    return RawStream(lFd);
}

// When open fails, its -1 is stored and valid() is false.
RawStream RawStream::openDevice(const std::string& vPath) {
    return RawStream(::open(vPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

// The source is left at -1, so its destructor does not close the descriptor that now belongs here.
RawStream::RawStream(RawStream&& vOther) noexcept : lFd(vOther.lFd) { vOther.lFd = -1; }

RawStream& RawStream::operator=(RawStream&& vOther) noexcept {
    if (this != &vOther) {
        // The descriptor held so far would leak if it were overwritten. The self-check above keeps
        // a self-move from closing the one it is about to take.
        close();
        lFd = vOther.lFd;
        vOther.lFd = -1;
    }
    return *this;
}

RawStream::~RawStream() { close(); }

bool RawStream::write(const Bytes& vBytes) {
    std::size_t lDone = 0;
    while (lDone < vBytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from lDone. An empty
        // vector succeeds without a call.
        const ssize_t lWritten = ::write(lFd, vBytes.data() + lDone, vBytes.size() - lDone);
        if (lWritten <= 0) {
            return false;
        }
        lDone += static_cast<std::size_t>(lWritten);
    }
    return true;
}

bool RawStream::writeFrame(const Bytes& vTelegram) { return write(framed(vTelegram)); }

std::optional<RawStream::Bytes> RawStream::readFrame(std::chrono::milliseconds vTimeout) {
    // Header and body share this deadline: if the header takes 30 of 50 ms, 20 remain for the
    // body.
    const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
    std::uint8_t lHeader[2];
    if (!readExactly(lHeader, 2, lDeadline)) {
        return std::nullopt;
    }
    Bytes lTelegram(static_cast<std::size_t>(lHeader[0] | (lHeader[1] << 8)));
    if (!readExactly(lTelegram.data(), lTelegram.size(), lDeadline)) {
        return std::nullopt;
    }
    return lTelegram;
}

// End of stream and a read error both count as closed. Data that arrives is thrown away, and the
// wait goes on with whatever time is left.
bool RawStream::waitClosed(std::chrono::milliseconds vTimeout) {
    const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
    for (;;) {
        pollfd lPoll{lFd, POLLIN, 0};
        if (::poll(&lPoll, 1, static_cast<int>(Comm::timeLeft(lDeadline).count())) <= 0) {
            return false;
        }
        std::uint8_t lScratch[256];
        const ssize_t lRead = ::read(lFd, lScratch, sizeof lScratch);
        if (lRead <= 0) {
            return true;
        }
    }
}

void RawStream::close() {
    if (lFd >= 0) {
        ::close(lFd);
        lFd = -1;
    }
}

bool RawStream::readExactly(std::uint8_t* vBytes, std::size_t vLength,
                            std::chrono::steady_clock::time_point vDeadline) {
    std::size_t lDone = 0;
    while (lDone < vLength) {
        pollfd lPoll{lFd, POLLIN, 0};
        if (::poll(&lPoll, 1, static_cast<int>(Comm::timeLeft(vDeadline).count())) <= 0) {
            return false;
        }
        const ssize_t lRead = ::read(lFd, vBytes + lDone, vLength - lDone);
        if (lRead <= 0) {
            return false;
        }
        lDone += static_cast<std::size_t>(lRead);
    }
    return true;
}

RawStream::Bytes framed(const RawStream::Bytes& vTelegram) {
    RawStream::Bytes lFrame(2 + vTelegram.size());
    // Low byte first: 300 bytes (0x012C) are announced as 2C 01. Two bytes can express at most
    // 65535, so a telegram must not be longer.
    lFrame[0] = static_cast<std::uint8_t>(vTelegram.size() & 0xFF);
    lFrame[1] = static_cast<std::uint8_t>(vTelegram.size() >> 8);
    std::copy(vTelegram.begin(), vTelegram.end(), lFrame.begin() + 2);
    return lFrame;
}

} // namespace OstrelTest

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OstrelTest {

/// A test's own end of a byte stream to a served brick (a TCP connection or a serial device
/// file) that can send anything, well framed or not.
class RawStream {
public:
    using Bytes = std::vector<std::uint8_t>;

    /// Connects to 127.0.0.1:`vPort`; valid() tells whether it worked.
    static RawStream connectTcp(std::uint16_t vPort);
    /// Opens a serial device file (a pseudo-terminal) for reading and writing.
    static RawStream openDevice(const std::string& vPath);

    RawStream(RawStream&& vOther) noexcept;
    RawStream& operator=(RawStream&& vOther) noexcept;
    ~RawStream();

    bool valid() const { return lFd >= 0; }
    int fd() const { return lFd; }

    /// Writes the bytes as they are.
    bool write(const Bytes& vBytes);
    /// Writes one telegram with its 2-byte length.
    bool writeFrame(const Bytes& vTelegram);
    /// One framed telegram, or nothing when none arrived within `vTimeout` or the stream closed.
    std::optional<Bytes> readFrame(std::chrono::milliseconds vTimeout);
    /// True when the far end closes the stream within `vTimeout`; bytes before that are skipped.
    bool waitClosed(std::chrono::milliseconds vTimeout);
    void close();

private:
    explicit RawStream(int vFd) : lFd(vFd) {}
    bool readExactly(std::uint8_t* vBytes, std::size_t vLength,
                     std::chrono::steady_clock::time_point vDeadline);

    int lFd = -1;
};

/// The 2-byte little-endian length, then the telegram.
RawStream::Bytes framed(const RawStream::Bytes& vTelegram);

} // namespace OstrelTest

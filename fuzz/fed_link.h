#pragma once

#include <ostrel/link.h>

#include "byte_reader.h"

namespace OstrelFuzz {

/// A link whose incoming telegrams are cut from the fuzzer's input as the transport asks for
/// them: a control byte, then that many bytes. Control bytes from 0xFC on stand for a link
/// failure instead (time-out, closed, malformed, error). With the input used up, every receive
/// is a time-out. It never waits.
class FedLink : public Comm::Link {
public:
    explicit FedLink(ByteReader& vInput);

    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::chrono::milliseconds replyTimeout() const override;
    std::string describe() const override;
    std::string errorText() const override;

private:
    ByteReader& lInput;
    bool lClosed = false;
};

} // namespace OstrelFuzz

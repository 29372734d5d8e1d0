/*
 * Builds file-naming telegrams and sends them over a raw stream, one function preparing the bytes
 * that the other writes and awaits an answer to.
 */
#include "file_requests.h"

#include <algorithm>
#include <chrono>

namespace OstrelTest {

RawStream::Bytes fileRequest(std::uint8_t vOpcode, const std::string& vName, std::uint32_t vSize) {
    RawStream::Bytes lRequest(2 + 20, 0);
    lRequest[0] = 0x01;
    lRequest[1] = vOpcode;
    std::copy(vName.begin(), vName.end(), lRequest.begin() + 2);
    if (vSize != 0) {
        for (int lShift = 0; lShift < 32; lShift += 8) {
            lRequest.push_back(static_cast<std::uint8_t>(vSize >> lShift));
        }
    }
    return lRequest;
}

int openOver(RawStream& vStream, const RawStream::Bytes& vRequest) {
    if (!vStream.writeFrame(vRequest)) {
        return -1;
    }
    const auto lReply = vStream.readFrame(std::chrono::milliseconds(5000));
    // Byte 2 is the status and byte 3 the handle, so shorter replies count as failures.
    return lReply && lReply->size() >= 4 && (*lReply)[2] == 0x00 ? (*lReply)[3] : -1;
}

} // namespace OstrelTest

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OstrelFuzz {

/// Reads a fuzzer's input front to back, so that a seed file reads like the exchange it
/// describes. Past the end every byte reads as 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* vData, std::size_t vSize) : lData(vData), lSize(vSize) {}

    std::size_t remaining() const { return lSize - lOffset; }

    std::uint8_t takeByte() { return lOffset < lSize ? lData[lOffset++] : 0; }

    /// A number from 0 to vCount - 1 out of one byte.
    int takeBelow(int vCount) { return takeByte() % vCount; }

    /// Up to vCount bytes: fewer when the input ends first.
    std::vector<std::uint8_t> takeBytes(std::size_t vCount) {
        const std::size_t lCount = std::min(vCount, remaining());
        std::vector<std::uint8_t> lBytes(lData + lOffset, lData + lOffset + lCount);
        lOffset += lCount;
        return lBytes;
    }

private:
    const std::uint8_t* lData;
    std::size_t lSize;
    std::size_t lOffset = 0;
};

} // namespace OstrelFuzz

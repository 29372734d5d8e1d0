#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace OstrelTest {

/// Reads exactly vLength bytes from a peer's descriptor, polling in short steps so that the
/// peer's thread notices vStopping; false when stopping or the other side went away.
bool readExactly(int vFd, std::uint8_t* vBytes, std::size_t vLength,
                 const std::atomic<bool>& vStopping);

} // namespace OstrelTest

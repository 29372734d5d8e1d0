#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace OstrelTest {

/// Reads exactly vLength bytes from a peer's descriptor, polling in short steps so that the
/// peer's thread notices vStopping; false when stopping or the other side went away.
bool readExactly(int vFd, std::uint8_t* vBytes, std::size_t vLength,
                 const std::atomic<bool>& vStopping);

/// The brick impostors' frame loop: cuts what arrives on vFd into length-framed telegrams and
/// hands each to vTelegram, until vKeepGoing() says no, the peer stops or the stream closes.
void serveFrames(int vFd, const std::atomic<bool>& vStopping,
                 const std::function<bool()>& vKeepGoing,
                 const std::function<void(std::vector<std::uint8_t>)>& vTelegram);

} // namespace OstrelTest

#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Serve {

/// The brick's handles one client holds: the file handles and the module search its requests
/// opened and did not close. The brick never closes a handle on its own when a client goes
/// away, so the server closes them for it (see closing()); a file being written is then closed
/// as if the client had closed it, which discards a program or other file written short and
/// keeps what a data file holds, as the brick's loader does at a close.
class HandleLedger {
public:
    /// A CLOSE or CLOSE MODULE HANDLE telegram (reply wanted).
    using Telegram = std::array<std::uint8_t, 3>;

    /// Notes the request now with the brick.
    void sent(const std::uint8_t* vTelegram, std::size_t vLength);
    /// Notes the reply to the request sent last; returns the handle it opened, or -1.
    int answered(const std::uint8_t* vReply, std::size_t vLength);
    /// Another client was given `vHandle`: whatever this one knew of it is stale.
    void forget(std::uint8_t vHandle) { lFiles.reset(vHandle); }

    /// Whether this client's requests opened `vHandle` and have not closed it.
    bool holds(std::uint8_t vHandle) const { return lFiles.test(vHandle); }
    /// The file handles it holds.
    std::size_t held() const { return lFiles.count(); }
    /// Whether it holds the brick's one module search.
    bool holdsModuleSearch() const { return lModuleSearch; }

    /// The telegrams that close what is still open.
    std::vector<Telegram> closing() const;

private:
    std::bitset<256> lFiles;
    bool lModuleSearch = false;
    std::uint8_t lModuleHandle = 0;
    // The request with the brick: its opcode (0 when it is no system command) and third byte.
    std::uint8_t lOpcode = 0;
    std::uint8_t lArgument = 0;
};

} // namespace Serve

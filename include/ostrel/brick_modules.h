#pragma once

#include <ostrel/export.h>

#include <ostrel/serial_communication.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel {

/// One firmware module and its IO map, the block of memory through which it is driven.
struct ModuleEntry {
    std::string name;       ///< e.g. "Display.mod".
    std::uint32_t id = 0;   ///< What READ/WRITE IO MAP take.
    std::uint32_t size = 0; ///< The module's size in bytes.
    std::uint32_t ioMapSize = 0;
};

/// Low-level access to a brick's firmware modules, for advanced users: listing them, and
/// reading and writing their IO maps (the display module's IO map holds the screen, for
/// instance). Writing an IO map changes the firmware's live state: it can confuse the brick
/// until it is switched off and on.
///
/// Failures are results: nullopt, -1 or false, with the reason in the transport's
/// lastOutcome() (status 0x90 module not found, 0x91 out of bounds).
///
/// Thread safety: as the transport it shares.
class OSTREL_API BrickModules {
public:
    explicit BrickModules(std::shared_ptr<Comm::SerialCommunication> vCommunication);

    /// The modules whose names match `vPattern` (`*.*`, `name.*`, ...); empty when none.
    std::optional<std::vector<ModuleEntry>> list(const std::string& vPattern = "*.*");

    /// Reads `vCount` bytes from offset `vOffset` of a module's IO map into `vData`, in as many
    /// exchanges as it takes; the number of bytes read, or -1.
    int readIoMap(std::uint32_t vModuleId, int vOffset, std::uint8_t* vData, int vCount);

    /// Writes `vCount` bytes at offset `vOffset` of a module's IO map; the number written, or
    /// -1.
    int writeIoMap(std::uint32_t vModuleId, int vOffset, const std::uint8_t* vData, int vCount);

private:
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
};

} // namespace Ostrel

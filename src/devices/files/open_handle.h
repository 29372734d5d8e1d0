#pragma once

#include <ostrel/serial_communication.h>

#include <cstdint>

namespace Ostrel {

/// A handle the brick gave out (a file, a search, a module search). The brick has only 16, so
/// it is closed on every path: by close() when all went well, else when it goes out of scope.
class OpenHandle {
public:
    /// `vCloseOpcode`: CLOSE for file and search handles, CLOSE MODULE HANDLE for modules.
    OpenHandle(Comm::SerialCommunication& vCommunication, std::uint8_t vCloseOpcode,
               std::uint8_t vHandle);
    /// Closes a handle still open, keeping the outcome of the failure that came before.
    ~OpenHandle();
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;

    std::uint8_t handle() const { return lHandle; }

    /// Closes the handle; true when the brick confirms, or says it was closed already.
    bool close();

private:
    Comm::SerialCommunication& lCommunication;
    std::uint8_t lCloseOpcode;
    std::uint8_t lHandle;
    bool lOpen = true;
};

} // namespace Ostrel

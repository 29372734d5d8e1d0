#pragma once

#include <ostrel/export.h>

#include <ostrel/serial_communication.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ostrel {

/// The identity every digital sensor answers at its registers 0x00 (version), 0x08 (vendor)
/// and 0x10 (device type): up to 8 characters each, trailing NULs and blanks taken off.
struct I2cIdentity {
    std::string version;
    std::string vendor;
    std::string deviceType;
};

/// Any I2C device on an input port (0 to 3) at an 8-bit I2C address (even, 0x00 to 0xFE; most
/// sensors sit at 0x02).
///
/// Each read or write is one I2C transaction with the library's poll: a read never returns
/// bytes left over from an earlier transaction; a refused port, a bus error (no device
/// answering at the address) or a missing reply fails at once; a transaction that has not
/// ended after about a second of the brick's time fails then.
///
/// Requests the brick cannot carry are refused before anything is sent: a port outside 0 to 3,
/// an odd address or one over 0xFE, a read of 0 or more than 16 bytes, a write of more than 14
/// bytes (the address and register take 2 of the 16 an LSWRITE carries). Refusals and failures
/// return false or none; the transport's lastOutcome() says why an exchange failed.
///
/// Thread safety: may be used from several threads at once, as the Block whose transport it
/// shares; each transaction holds the transport. No heap allocation on the path of a read or
/// write.
class OSTREL_API I2cDevice {
public:
    static constexpr int kDefaultAddress = 0x02;
    static constexpr std::size_t kMaxRead = 16;
    static constexpr std::size_t kMaxWrite = 14;

    I2cDevice(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
              int vAddress = kDefaultAddress);

    int port() const { return lPort; }
    int address() const { return lAddress; }
    /// Whether the port and address can be used at all (see above).
    bool isUsable() const;

    /// Sets the port up for a digital sensor: SETINPUTMODE with the 9 V low-speed type (0x0B),
    /// raw mode. True when the brick confirmed it. The port settles for about 20 ms; reads
    /// wait that out on their own.
    bool setUpPort();
    /// Writes `vCount` bytes (0 to 14) to the registers from `vRegister` on.
    bool writeRegisters(std::uint8_t vRegister, const std::uint8_t* vBytes, std::size_t vCount);
    bool writeRegister(std::uint8_t vRegister, std::uint8_t vValue);
    /// Reads `vCount` bytes (1 to 16) from the registers from `vRegister` on into `vBytes`
    /// (written only on success).
    bool readRegisters(std::uint8_t vRegister, std::uint8_t* vBytes, std::size_t vCount);
    /// The device's version, vendor and device type; none when a read failed.
    std::optional<I2cIdentity> identify();

private:
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    int lPort;
    int lAddress;
};

} // namespace Ostrel

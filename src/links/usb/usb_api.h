#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Comm {

/// How a USB call ended; the few cases the USB link acts on, the rest is Other.
enum class UsbResult {
    Ok,
    Timeout,  ///< The transfer's time-out passed (some bytes may have moved).
    Access,   ///< The operating system refused access to the device.
    NoDevice, ///< The device is gone (unplugged).
    Busy,     ///< Another program holds the interface.
    Overflow, ///< The device sent more than the buffer holds.
    Pipe,     ///< The endpoint stalled (halted) and stays so until cleared.
    Io,       ///< An I/O error, often the first sign of a pulled cable.
    NoDriver, ///< The device's driver is not one the link can use (Windows: not WinUSB);
              ///< errorText() names the driver it has.
    Other,
};

/// One device on the bus, as listing finds it.
struct UsbDeviceEntry {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

/// The handful of USB calls the USB link makes (libusb-1.0, or WinUSB on Windows), behind an interface so that the link's
/// logic can be tested with a scripted fake.
///
/// An object lists the bus once and then has at most one device open. Calls that fail leave a
/// short root cause in errorText() (the system's own wording).
class UsbApi {
public:
    virtual ~UsbApi() = default;

    /// Lists the devices on every bus; openDevice() takes an index into this list.
    virtual UsbResult listDevices(std::vector<UsbDeviceEntry>& vDevices) = 0;
    virtual UsbResult openDevice(std::size_t vIndex) = 0;
    /// The open device's serial-number string (ASCII).
    virtual UsbResult readSerialNumber(std::string& vSerial) = 0;
    virtual UsbResult kernelDriverActive(int vInterface, bool& vActive) = 0;
    virtual UsbResult detachKernelDriver(int vInterface) = 0;
    virtual UsbResult claimInterface(int vInterface) = 0;
    virtual UsbResult releaseInterface(int vInterface) = 0;
    /// One bulk transfer; the direction follows the endpoint's top bit. vTimeoutMs is at least 1.
    virtual UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                                   int& vTransferred, unsigned int vTimeoutMs) = 0;
    /// Clears a stalled endpoint of the open device.
    virtual UsbResult clearHalt(std::uint8_t vEndpoint) = 0;
    /// Closes the open device; harmless when none is open.
    virtual void closeDevice() = 0;
    virtual std::string errorText() const = 0;
};

} // namespace Comm

#pragma once

#include "links/bluetooth/bluetooth_selection.h"
#include "links/link_opening.h"
#include "links/link_uri.h"
#include "links/stream/byte_stream.h"

#include <memory>
#include <string>
#include <vector>

namespace Comm {

/// A device Windows' Bluetooth knows: one it has paired or seen before, or one an inquiry found.
struct KnownBluetoothDevice {
    BluetoothDevice device;
    std::string name; ///< UTF-8, as Windows read it from the device.
    bool paired = false;
};

/// The few Windows Bluetooth calls the `bt://` link makes, behind an interface so that the
/// link's logic (finding the brick, what its failures mean) can be tested with a fake.
class BluetoothHost {
public:
    virtual ~BluetoothHost() = default;

    /// Whether the computer has a Bluetooth radio.
    virtual bool hasRadio() = 0;
    /// The devices Windows remembers, and with vInquire those in range too (some seconds).
    /// False when the search itself failed; errorText() says why.
    virtual bool findDevices(bool vInquire, std::vector<KnownBluetoothDevice>& vDevices) = 0;
    /// Connects to the brick's serial port (RFCOMM channel 1) within vTimeout: 0 with the
    /// connected stream, or the Winsock error of the failure.
    virtual int connect(const BluetoothAddress& vAddress, std::chrono::milliseconds vTimeout,
                        std::unique_ptr<ByteStream>& vStream) = 0;
    virtual std::string errorText() const = 0;
};

/// The host as Windows has it: the Bluetooth API for the radio and device names, Winsock's
/// AF_BTH sockets for the connection.
std::unique_ptr<BluetoothHost> makeWindowsBluetoothHost();

/// openBluetoothLink() on the given host.
LinkOpening openBluetoothLinkOn(const BluetoothTarget& vTarget, BluetoothHost& vHost);

/// Why connecting to the brick at vAddressText failed with the Winsock error vError, in words
/// that say what to do about it.
LinkOpening bluetoothSocketFailure(int vError, const std::string& vAddressText);

} // namespace Comm

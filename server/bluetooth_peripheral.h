#pragma once

#include <ostrel/sim/telegram_handler.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Serve {

/// A brick on a Bluetooth controller of this computer (Linux, BlueZ): other computers find it
/// by an inquiry under the brick's name and device class, pair with its PIN (legacy pairing,
/// as an NXT has no other) and connect to the serial-port service on RFCOMM channel 1, which
/// takes only authenticated links, as the brick's does. Telegrams come and go with the brick's
/// Bluetooth framing (a 2-byte little-endian length first); one connection at a time, as a
/// brick takes.
///
/// Thread safety: open() and close() from one thread; the brick is served on threads of the
/// peripheral's own, so the handler must take calls from another thread.
class BluetoothPeripheral {
public:
    /// The handler is borrowed and must outlive the peripheral.
    BluetoothPeripheral(Sim::TelegramHandler& vBrick, std::string vName, std::string vPin);
    ~BluetoothPeripheral();
    BluetoothPeripheral(const BluetoothPeripheral&) = delete;
    BluetoothPeripheral& operator=(const BluetoothPeripheral&) = delete;

    /// Sets up controller `vAdapter` ("hci0"; empty: hci0) as the brick and serves it until
    /// close(). Needs root and a running bluetoothd. Returns an empty string on success,
    /// otherwise one sentence saying what is missing.
    std::string open(const std::string& vAdapter);
    /// The controller's address once open, most significant byte first.
    std::array<std::uint8_t, 6> address() const;
    /// The controller's name once open, e.g. hci0.
    std::string adapter() const;
    void close();

private:
    class Service;
    Sim::TelegramHandler& lBrick;
    std::string lName;
    std::string lPin;
    std::unique_ptr<Service> lService;
    std::array<std::uint8_t, 6> lAddress{};
    std::string lAdapterName;
};

} // namespace Serve

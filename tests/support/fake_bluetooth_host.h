#pragma once

#include "links/bluetooth/windows/bluetooth_host.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace OstrelTest {

/// What a fake Windows Bluetooth host holds, and what the link asked of it.
struct BluetoothScript {
    bool radio = true;
    /// Devices Windows remembers (found without an inquiry) and those only an inquiry finds.
    std::vector<Comm::KnownBluetoothDevice> remembered;
    std::vector<Comm::KnownBluetoothDevice> inRange;
    bool searchFails = false;
    /// The Winsock error connecting gives; 0 connects to a brick that answers every request
    /// with a battery level of 7800 mV.
    int connectError = 0;
    /// Calls in order: "search", "inquiry", "connect 00:16:53:AA:BB:CC".
    std::vector<std::string> calls;
};

/// The host as the script describes it.
class FakeBluetoothHost : public Comm::BluetoothHost {
public:
    explicit FakeBluetoothHost(BluetoothScript& vScript) : lScript(&vScript) {}

    bool hasRadio() override { return lScript->radio; }
    bool findDevices(bool vInquire, std::vector<Comm::KnownBluetoothDevice>& vDevices) override {
        lScript->calls.push_back(vInquire ? "inquiry" : "search");
        vDevices = lScript->remembered;
        if (vInquire) {
            vDevices.insert(vDevices.end(), lScript->inRange.begin(), lScript->inRange.end());
        }
        return !lScript->searchFails;
    }
    int connect(const Comm::BluetoothAddress& vAddress, std::chrono::milliseconds,
                std::unique_ptr<Comm::ByteStream>& vStream) override {
        lScript->calls.push_back("connect " + Comm::formatBluetoothAddress(vAddress));
        if (lScript->connectError == 0) {
            vStream = std::make_unique<BatteryBrick>();
        }
        return lScript->connectError;
    }
    std::string errorText() const override { return "scripted failure"; }

private:
    // A brick at the far end of the stream: every framed request gets a framed battery reply.
    class BatteryBrick : public Comm::ByteStream {
    public:
        Result write(const std::uint8_t*, std::size_t vLength, std::size_t& vDone,
                     Clock::time_point) override {
            vDone = vLength;
            lWaiting = {0x05, 0x00, 0x02, 0x0B, 0x00, 0x78, 0x1E};
            return Result::Ok;
        }
        Result read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                    Clock::time_point, bool) override {
            vDone = std::min(vCapacity, lWaiting.size());
            std::copy(lWaiting.begin(), lWaiting.begin() + static_cast<long>(vDone), vBuffer);
            lWaiting.erase(lWaiting.begin(), lWaiting.begin() + static_cast<long>(vDone));
            return vDone > 0 ? Result::Ok : Result::Timeout;
        }
        std::string errorText() const override { return {}; }

    private:
        std::vector<std::uint8_t> lWaiting;
    };

    BluetoothScript* lScript;
};

} // namespace OstrelTest

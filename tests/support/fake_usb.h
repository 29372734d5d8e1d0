#pragma once

#include "links/usb/usb_api.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OstrelTest {

using Bytes = std::vector<std::uint8_t>;

struct FakeDevice {
    Comm::UsbDeviceEntry entry;
    std::string serial;
    Comm::UsbResult openResult = Comm::UsbResult::Ok;
    Comm::UsbResult serialResult = Comm::UsbResult::Ok;
    Comm::UsbResult claimResult = Comm::UsbResult::Ok; ///< Busy: another program holds it.
    bool kernelDriver = false;
};

/// What the fake bus holds and what the link did to it; shared with the test after the fake
/// has been handed to the link.
struct UsbScript {
    std::vector<FakeDevice> devices;
    /// Calls in order: "open 1/4", "detach 0", "claim 0", "release 0", "close", "out", "in",
    /// "clear 130".
    std::vector<std::string> calls;
    std::vector<Bytes> sent;
    /// Transfers waiting to be read; each is one IN transfer, as the brick sends them.
    std::deque<Bytes> incoming;
    /// Transfers that become readable at their time, in order: a brick that answers late. An IN
    /// transfer waits for the first of them as long as its own time-out allows.
    std::deque<std::pair<std::chrono::steady_clock::time_point, Bytes>> scheduled;
    /// Called for every OUT transfer; what it returns is queued to be read.
    std::function<std::vector<Bytes>(const Bytes&)> responder;
    /// When set, every IN transfer with nothing queued returns this telegram: a device that
    /// never stops talking.
    std::optional<Bytes> endless;
    /// When set, OUT transfers time out with nothing taken: a device that never reads.
    bool deaf = false;
    bool unplugged = false;
    /// How the next transfers in each direction end, ahead of their ordinary course: the result
    /// libusb gives and whether the bytes moved all the same.
    struct Ending {
        Comm::UsbResult result;
        bool moved;
    };
    std::deque<Ending> outEndings;
    std::deque<Ending> inEndings;

    long count(const std::string& vCall) const;
};

/// A USB bus as a script describes it. An IN transfer with nothing queued or scheduled times
/// out at once; only a scheduled transfer is waited for.
std::unique_ptr<Comm::UsbApi> makeFakeUsbApi(std::shared_ptr<UsbScript> vScript);

/// An NXT on bus 1 at vAddress, and a device that is no brick.
FakeDevice fakeNxt(std::uint8_t vAddress, std::string vSerial);
FakeDevice fakeMouse();

} // namespace OstrelTest

/*
 * Plays a USB bus from a script that the test keeps sharing. Opening a device selects the entry
 * that the later serial, driver and claim calls read, so openDevice has to succeed first. Bulk
 * transfers log themselves, take any scripted ending, then either record a telegram and queue the
 * responder's replies or hand over the next queued reply. Failures go through one helper that also
 * sets the error text.
 */
#include "fake_usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace OstrelTest {
namespace {

using Comm::UsbResult;

class FakeUsbApi : public Comm::UsbApi {
public:
    explicit FakeUsbApi(std::shared_ptr<UsbScript> vScript) : lScript(std::move(vScript)) {}

    UsbResult listDevices(std::vector<Comm::UsbDeviceEntry>& vDevices) override {
        vDevices.clear();
        for (const auto& lDevice : lScript->devices) {
            vDevices.push_back(lDevice.entry);
        }
        return UsbResult::Ok;
    }
    UsbResult openDevice(std::size_t vIndex) override {
        // at() throws on an index outside the device list, so a bad index ends in an exception and
        // not in a result code.
        const auto& lEntry = lScript->devices.at(vIndex).entry;
        lScript->calls.push_back("open " + std::to_string(lEntry.bus) + "/" +
                                 std::to_string(lEntry.address));
        lOpen = &lScript->devices.at(vIndex);
        // A refused open leaves nothing selected, so a closeDevice after it logs no "close".
        if (lOpen->openResult != UsbResult::Ok) {
            lOpen = nullptr;
            return fail(lScript->devices.at(vIndex).openResult);
        }
        return UsbResult::Ok;
    }
    UsbResult readSerialNumber(std::string& vSerial) override {
        // The serial is filled in even when the scripted result is a failure; callers have to go
        // by the result.
        vSerial = lOpen->serial;
        return lOpen->serialResult == UsbResult::Ok ? UsbResult::Ok : fail(lOpen->serialResult);
    }
    UsbResult kernelDriverActive(int, bool& vActive) override {
        // The flag is the scripted one and stays as it is after detachKernelDriver, which just
        // logs its call.
        vActive = lOpen->kernelDriver;
        return UsbResult::Ok;
    }
    UsbResult detachKernelDriver(int vInterface) override {
        lScript->calls.push_back("detach " + std::to_string(vInterface));
        return UsbResult::Ok;
    }
    UsbResult claimInterface(int vInterface) override {
        lScript->calls.push_back("claim " + std::to_string(vInterface));
        return lOpen->claimResult == UsbResult::Ok ? UsbResult::Ok : fail(lOpen->claimResult);
    }
    UsbResult releaseInterface(int vInterface) override {
        lScript->calls.push_back("release " + std::to_string(vInterface));
        return UsbResult::Ok;
    }
    UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                           int& vTransferred, unsigned int vTimeoutMs) override {
        EXPECT_GE(vTimeoutMs, 1u) << "libusb waits for ever on 0";
        vTransferred = 0;
        // Endpoint 0x01 carries data to the device and 0x82 back from it; any other endpoint fails
        // the test.
        const bool lOut = vEndpoint == 0x01;
        EXPECT_TRUE(lOut || vEndpoint == 0x82);
        lScript->calls.push_back(lOut ? "out" : "in");
        // The call is logged before this check, so attempts on an unplugged device still appear in
        // the script's calls.
        if (lScript->unplugged) {
            return fail(UsbResult::NoDevice);
        }
        auto& lEndings = lOut ? lScript->outEndings : lScript->inEndings;
        // With no scripted ending left, the transfer takes its ordinary course, as if the ending
        // were Ok with the bytes moved.
        UsbScript::Ending lEnding{UsbResult::Ok, true};
        if (!lEndings.empty()) {
            lEnding = lEndings.front();
            lEndings.pop_front();
        }
        // Nothing moved: the transfer fails before it touches the queues, so a waiting reply is
        // still there for the next read.
        if (!lEnding.moved) {
            return fail(lEnding.result);
        }
        // Waiting makes sense only when nothing is queued; a reply already there is handed over
        // without delay.
        if (!lOut && lScript->incoming.empty()) {
            takeScheduled(vTimeoutMs);
        }
        const UsbResult lResult = read(lOut, vData, vLength, vTransferred);
        // The transfer's own failure comes first. If it went well but the script wants an error,
        // the bytes and vTransferred are already set when that error is returned, as with a
        // time-out after the data got through.
        return lResult == UsbResult::Ok && lEnding.result != UsbResult::Ok ? fail(lEnding.result)
                                                                           : lResult;
    }
    UsbResult clearHalt(std::uint8_t vEndpoint) override {
        lScript->calls.push_back("clear " + std::to_string(vEndpoint));
        return UsbResult::Ok;
    }
    void closeDevice() override {
        if (lOpen != nullptr) {
            lScript->calls.push_back("close");
            lOpen = nullptr;
        }
    }
    std::string errorText() const override { return lError; }

private:
    // Waits, within the transfer's time-out, for the next scheduled transfer to become readable.
    void takeScheduled(unsigned int vTimeoutMs) {
        if (lScript->scheduled.empty()) {
            return;
        }
        const auto lDue = lScript->scheduled.front().first;
        const auto lEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(vTimeoutMs);
        // Sleeps to whichever comes first. With a reply due in 300 ms and a time-out of 100 ms, it
        // wakes after 100 ms and leaves the reply scheduled for a later transfer.
        std::this_thread::sleep_until(std::min(lDue, lEnd));
        if (lDue <= lEnd) {
            lScript->incoming.push_back(std::move(lScript->scheduled.front().second));
            lScript->scheduled.pop_front();
        }
    }
    // The transfer's ordinary course: the request taken, or the next reply handed over.
    UsbResult read(bool vOut, std::uint8_t* vData, int vLength, int& vTransferred) {
        if (vOut) {
            return write(Bytes(vData, vData + vLength), vTransferred);
        }
        if (lScript->incoming.empty() && !lScript->endless) {
            return fail(UsbResult::Timeout);
        }
        Bytes lReply = *lScript->endless;
        if (!lScript->incoming.empty()) {
            lReply = std::move(lScript->incoming.front());
            lScript->incoming.pop_front();
        }
        // A transfer is never split: one larger than the buffer gives Overflow with nothing
        // copied, and if it came from the queue it is gone.
        if (static_cast<int>(lReply.size()) > vLength) {
            return fail(UsbResult::Overflow);
        }
        std::copy(lReply.begin(), lReply.end(), vData);
        vTransferred = static_cast<int>(lReply.size());
        return UsbResult::Ok;
    }
    UsbResult write(const Bytes& vTelegram, int& vTransferred) {
        // A deaf device takes nothing, so the telegram is not recorded in sent and the responder
        // is not called.
        if (lScript->deaf) {
            return fail(UsbResult::Timeout);
        }
        lScript->sent.push_back(vTelegram);
        if (lScript->responder) {
            // Replies join the end of the queue, behind transfers not yet read, and may be none,
            // one or several for a telegram.
            for (auto& lReply : lScript->responder(vTelegram)) {
                lScript->incoming.push_back(std::move(lReply));
            }
        }
        vTransferred = static_cast<int>(vTelegram.size());
        return UsbResult::Ok;
    }
    // Sets the error text and passes the result through, so callers can fail in one return. The
    // text stays after later successes.
    UsbResult fail(UsbResult vResult) {
        lError = "scripted failure";
        return vResult;
    }

    std::shared_ptr<UsbScript> lScript;
    // Points into the script's device vector, or is null when nothing is open. Adding or removing
    // devices while one is open could leave it dangling.
    FakeDevice* lOpen = nullptr;
    std::string lError;
};

} // namespace

// Counts exact matches of the whole entry: "claim 0" is found, "claim" alone is not.
long UsbScript::count(const std::string& vCall) const {
    return std::count(calls.begin(), calls.end(), vCall);
}

std::unique_ptr<Comm::UsbApi> makeFakeUsbApi(std::shared_ptr<UsbScript> vScript) {
    return std::make_unique<FakeUsbApi>(std::move(vScript));
}

FakeDevice fakeNxt(std::uint8_t vAddress, std::string vSerial) {
    FakeDevice lDevice;
    // With vAddress 4, opening this device is logged as "open 1/4".
    lDevice.entry = {1, vAddress, 0x0694, 0x0002};
    lDevice.serial = std::move(vSerial);
    return lDevice;
}

FakeDevice fakeMouse() {
    FakeDevice lDevice;
    // It sits at address 2 on the same bus, so a brick in the same script needs another address to
    // be told apart in the calls.
    lDevice.entry = {1, 2, 0x046D, 0xC077};
    return lDevice;
}

} // namespace OstrelTest

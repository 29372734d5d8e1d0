/*
 * Finds an NXT brick on USB and carries telegrams as bulk transfers, one telegram to a transfer
 * with no length header. Opening walks the device list and, for each brick, opens it, checks the
 * serial if one is asked for and claims the interface; the first to pass takes the UsbApi with it
 * into a link. Sending, receiving and draining share one transfer step, and a lost device closes
 * the link for good. A separate listing opens bricks only to report on them.
 */
#include "links/usb/usb_link.h"

#include "protocol/deadline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace Comm {
namespace {

constexpr std::uint16_t kLegoVendor = 0x0694;
constexpr std::uint16_t kNxtProduct = 0x0002;
constexpr int kInterface = 0;
// The top bit gives the direction: 0x01 has it clear and goes to the brick, 0x82 has it set and
// comes from it.
constexpr std::uint8_t kEndpointOut = 0x01;
constexpr std::uint8_t kEndpointIn = 0x82;
constexpr unsigned int kWriteTimeoutMs = 1000;
// The brick answers within a few milliseconds over USB; this leaves room for a busy host.
constexpr std::chrono::milliseconds kUsbReplyTimeout{500};
// Draining reads only what is already queued; a bound keeps a chattering device from
// holding the caller.
constexpr unsigned int kDrainTimeoutMs = 1;
constexpr int kMaxDrainedTransfers = 16;

// Bus 1, address 7 gives "001/007"; both numbers are 8-bit, so the text never exceeds 7
// characters.
std::string busAddress(const UsbDeviceEntry& vDevice) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "%03u/%03u", static_cast<unsigned int>(vDevice.bus),
                  static_cast<unsigned int>(vDevice.address));
    return lText;
}

// Ignores letter case, so 00ab matches 00AB. The sizes must be compared first, as std::equal reads
// as many characters from vRight as vLeft has. The casts keep std::tolower from getting a negative
// value, which it does not allow.
bool sameSerial(const std::string& vLeft, const std::string& vRight) {
    return vLeft.size() == vRight.size() &&
           std::equal(vLeft.begin(), vLeft.end(), vRight.begin(), [](char vA, char vB) {
               return std::tolower(static_cast<unsigned char>(vA)) ==
                      std::tolower(static_cast<unsigned char>(vB));
           });
}

// Right after power-on a brick ignores USB until its Bluetooth module has started.
constexpr const char* kJustSwitchedOnHint =
    " (a brick just switched on answers after a few seconds; `ostrel doctor` checks the set-up)";

std::string permissionText(const std::string& vWhere) {
    return "permission denied opening USB device " + vWhere +
           ": install the udev rule (docs/links.md, Permissions)";
}

// Expects a vApi whose device is already open with kInterface claimed, and owns it from then on.
// Once lClosed is set it stays set, and send() and receive() return Closed without touching the
// device.
class UsbLink : public Link {
public:
    UsbLink(std::unique_ptr<UsbApi> vApi, std::string vWhere)
        : lApi(std::move(vApi)), lDescription("USB " + std::move(vWhere)) {}

    ~UsbLink() override {
        // After an unplug or I/O error the release is skipped, but the device is still closed
        // below.
        if (!lClosed) {
            lApi->releaseInterface(kInterface);
        }
        lApi->closeDevice();
    }

    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        if (lClosed) {
            return IoStatus::Closed;
        }
        if (vLength == 0 || vLength > kUsbTelegramSize) {
            lError = "a telegram of " + std::to_string(vLength) + " bytes (USB carries 1 to " +
                     std::to_string(kUsbTelegramSize) + ")";
            return IoStatus::Error;
        }
        // bulkTransfer() takes a non-const buffer for both directions, so the caller's const bytes
        // are copied.
        std::uint8_t lCopy[kUsbTelegramSize];
        std::copy(vTelegram, vTelegram + vLength, lCopy);
        int lSent = 0;
        const UsbResult lResult =
            transfer(kEndpointOut, lCopy, static_cast<int>(vLength), lSent, kWriteTimeoutMs);
        if (lResult == UsbResult::Ok && lSent == static_cast<int>(vLength)) {
            return IoStatus::Ok;
        }
        // A time-out that moved some bytes lands here too, as transfer() makes it Ok. The rest is
        // not sent on, since it would go out as a transfer of its own.
        if (lResult == UsbResult::Ok) {
            lError = "write: the brick took " + std::to_string(lSent) + " of " +
                     std::to_string(vLength) + " bytes";
            return IoStatus::Error;
        }
        if (lResult == UsbResult::Timeout) {
            // A brick that is busy or hung takes nothing: its buffer still holds the last one.
            lError = "the brick took no telegram within " + std::to_string(kWriteTimeoutMs) +
                     " ms (busy or hung?)";
            return IoStatus::Timeout;
        }
        return failure("write", lResult);
    }

    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override {
        if (lClosed) {
            return IoStatus::Closed;
        }
        const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
        for (;;) {
            // Read into a full-size local buffer, so that a packet larger than vCapacity can be
            // reported with its size while vBuffer stays untouched.
            std::uint8_t lPacket[kUsbTelegramSize];
            int lReceived = 0;
            const UsbResult lResult = transfer(kEndpointIn, lPacket, sizeof lPacket, lReceived,
                                               transferTimeoutMs(lDeadline));
            if (lResult != UsbResult::Ok) {
                return failure("read", lResult);
            }
            // A zero-length packet carries no telegram; wait on for one that does.
            if (lReceived == 0) {
                // Each transfer gets at least 1 ms, so without this check a device sending empty
                // packets could hold the loop past the deadline.
                if (std::chrono::steady_clock::now() >= lDeadline) {
                    lError = "time-out";
                    return IoStatus::Timeout;
                }
                continue;
            }
            if (static_cast<std::size_t>(lReceived) > vCapacity) {
                lError = "a telegram of " + std::to_string(lReceived) + " bytes";
                return IoStatus::Malformed;
            }
            std::copy(lPacket, lPacket + lReceived, vBuffer);
            vLength = static_cast<std::size_t>(lReceived);
            return IoStatus::Ok;
        }
    }

    // Reads until a transfer fails, normally by timing out on an empty queue, or until 16 packets
    // are gone; empty packets count as well.
    void discardPending() override {
        for (int lCount = 0; !lClosed && lCount < kMaxDrainedTransfers; ++lCount) {
            std::uint8_t lPacket[kUsbTelegramSize];
            int lReceived = 0;
            const UsbResult lResult =
                transfer(kEndpointIn, lPacket, sizeof lPacket, lReceived, kDrainTimeoutMs);
            // Only a lost device is recorded, which closes the link; a time-out is the expected
            // end here and leaves lError as it was.
            if (lResult == UsbResult::NoDevice || lResult == UsbResult::Io) {
                failure("read", lResult);
            }
            if (lResult != UsbResult::Ok) {
                return;
            }
        }
    }

    std::size_t maxTelegramSize() const override { return kUsbTelegramSize; }
    std::chrono::milliseconds replyTimeout() const override { return kUsbReplyTimeout; }

    std::string describe() const override { return lDescription; }

    std::string errorText() const override { return lError; }

private:
    // One bulk transfer, read the way libusb means it: a time-out that still moved bytes moved
    // them (a reply that came as the transfer was cancelled, a telegram the brick has taken),
    // and a stalled endpoint stays stalled until cleared, so it is cleared once and tried again.
    UsbResult transfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength, int& vMoved,
                       unsigned int vTimeoutMs) {
        UsbResult lResult = lApi->bulkTransfer(vEndpoint, vData, vLength, vMoved, vTimeoutMs);
        // The second try gets the full vTimeoutMs again, so a stall can nearly double the wait. If
        // the halt cannot be cleared, the caller gets Pipe.
        if (lResult == UsbResult::Pipe && lApi->clearHalt(vEndpoint) == UsbResult::Ok) {
            lResult = lApi->bulkTransfer(vEndpoint, vData, vLength, vMoved, vTimeoutMs);
        }
        // With 12 bytes moved a time-out becomes Ok, and send() compares that count with what it
        // asked for; with none moved it stays a time-out.
        return lResult == UsbResult::Timeout && vMoved > 0 ? UsbResult::Ok : lResult;
    }

    // A time left of 0 becomes 1, so a receive() with no time to wait still makes one short read.
    static unsigned int transferTimeoutMs(std::chrono::steady_clock::time_point vDeadline) {
        // libusb takes 0 as "wait for ever".
        return std::max(1u, static_cast<unsigned int>(timeLeft(vDeadline).count()));
    }

    // Turns a failed transfer into the link's status and sets the text for errorText(). NoDevice
    // and Io close the link; after the other results it stays open and the caller may try again.
    IoStatus failure(const char* vWhat, UsbResult vResult) {
        switch (vResult) {
        case UsbResult::Timeout: lError = "time-out"; return IoStatus::Timeout;
        case UsbResult::NoDevice:
            lClosed = true;
            lError = "the brick was unplugged";
            return IoStatus::Closed;
        case UsbResult::Io:
            lClosed = true;
            lError = "USB I/O error (unplugged?)";
            return IoStatus::Closed;
        case UsbResult::Overflow:
            lError = "a telegram over " + std::to_string(kUsbTelegramSize) + " bytes";
            return IoStatus::Malformed;
        default: lError = std::string(vWhat) + ": " + lApi->errorText(); return IoStatus::Error;
        }
    }

    std::unique_ptr<UsbApi> lApi;
    std::string lDescription;
    std::string lError;
    bool lClosed = false;
};

// Words the failure for the user. claimFailure() uses it too, for the results where the advice is
// the same whether opening or claiming failed.
LinkOpening openFailure(UsbResult vResult, const std::string& vWhere, const std::string& vWhy) {
    switch (vResult) {
    case UsbResult::Access:
        return LinkOpening::failed(OutcomeCode::PermissionDenied, permissionText(vWhere));
    case UsbResult::Busy:
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "USB device " + vWhere + " is in use by another program");
    case UsbResult::NoDriver:
        // Binding the driver is the user's one-time step; nothing else can fix it.
        return LinkOpening::failed(
            OutcomeCode::OpenFailed,
            "USB device " + vWhere + " is not bound to WinUSB (" + vWhy +
                "): bind WinUSB to it once, e.g. with Zadig (docs/windows.md, USB and WinUSB)");
    default:
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open USB device " + vWhere + ": " + vWhy);
    }
}

// Takes the open device into use: frees it from a kernel driver and claims the interface.
// On failure the device is closed again and the reason returned.
std::optional<LinkOpening> claimFailure(UsbApi& vApi, const std::string& vWhere) {
    bool lDriverActive = false;
    // Platforms without kernel drivers answer "not supported": nothing to detach then.
    if (vApi.kernelDriverActive(kInterface, lDriverActive) == UsbResult::Ok && lDriverActive &&
        vApi.detachKernelDriver(kInterface) != UsbResult::Ok) {
        // Read before closeDevice(), so that closing cannot replace the text of the call that
        // failed.
        const std::string lWhy = vApi.errorText();
        vApi.closeDevice();
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot detach the kernel driver from USB device " + vWhere +
                                       ": " + lWhy);
    }
    const UsbResult lClaimed = vApi.claimInterface(kInterface);
    if (lClaimed == UsbResult::Ok) {
        // Empty means success: the device stays open and claimed for the caller.
        return std::nullopt;
    }
    const std::string lWhy = vApi.errorText();
    vApi.closeDevice();
    if (lClaimed == UsbResult::Access || lClaimed == UsbResult::Busy ||
        lClaimed == UsbResult::NoDriver) {
        return openFailure(lClaimed, vWhere, lWhy);
    }
    return LinkOpening::failed(OutcomeCode::OpenFailed,
                               "cannot claim USB device " + vWhere + ": " + lWhy);
}

} // namespace

// Returns a link to the first brick in list order that can be taken. NotFound is given only when
// no brick failed on the way; otherwise the first failure is returned.
LinkOpening openUsbLink(const UsbTarget& vTarget, std::unique_ptr<UsbApi> vApi) {
    std::vector<UsbDeviceEntry> lDevices;
    if (vApi->listDevices(lDevices) != UsbResult::Ok) {
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot list USB devices: " + vApi->errorText());
    }
    // A brick that cannot be taken (no permission, busy, serial unreadable) must not hide a
    // free one further along the bus; the first such failure explains best why none was taken.
    std::optional<LinkOpening> lFirstFailure;
    const auto lRemember = [&lFirstFailure](LinkOpening vFailure) {
        if (!lFirstFailure) {
            lFirstFailure = std::move(vFailure);
        }
    };
    for (std::size_t lIndex = 0; lIndex < lDevices.size(); ++lIndex) {
        const UsbDeviceEntry& lDevice = lDevices[lIndex];
        if (lDevice.vendorId != kLegoVendor || lDevice.productId != kNxtProduct) {
            continue;
        }
        const std::string lWhere = busAddress(lDevice);
        const UsbResult lOpened = vApi->openDevice(lIndex);
        if (lOpened != UsbResult::Ok) {
            // The open comes before the serial check, so this failure is remembered even if the
            // brick is not the one asked for.
            lRemember(openFailure(lOpened, lWhere, vApi->errorText()));
            continue;
        }
        if (!vTarget.serial.empty()) {
            std::string lSerial;
            if (vApi->readSerialNumber(lSerial) != UsbResult::Ok) {
                lRemember(LinkOpening::failed(OutcomeCode::OpenFailed,
                                              "cannot read the serial number of USB device " +
                                                  lWhere + ": " + vApi->errorText() +
                                                  kJustSwitchedOnHint));
                vApi->closeDevice();
                continue;
            }
            if (!sameSerial(lSerial, vTarget.serial)) {
                // Another brick's serial is no failure, so nothing is remembered. The device must
                // be closed before the next openDevice(), as a UsbApi has at most one open.
                vApi->closeDevice();
                continue;
            }
        }
        // claimFailure() has already closed the device, so the loop can go straight on.
        if (auto lFailure = claimFailure(*vApi, lWhere)) {
            lRemember(std::move(*lFailure));
            continue;
        }
        // vApi is empty after this move, so nothing may use it afterwards; the link's destructor
        // now releases and closes the device.
        return LinkOpening::opened(std::make_unique<UsbLink>(std::move(vApi), lWhere));
    }
    if (lFirstFailure) {
        return std::move(*lFirstFailure);
    }
    if (!vTarget.serial.empty()) {
        return LinkOpening::failed(OutcomeCode::NotFound, "no NXT brick with serial number " +
                                                              vTarget.serial + " on USB" +
                                                              kJustSwitchedOnHint);
    }
    return LinkOpening::failed(OutcomeCode::NotFound,
                               std::string("no NXT brick found on USB") + kJustSwitchedOnHint);
}

// Reports every NXT brick listed, with the reason in why for those that cannot be used. Interfaces
// are not claimed, so usable means that the brick opened and gave its serial, not that no other
// program holds it. A failed listing gives an empty result, the same as no bricks.
std::vector<UsbBrickFound> usbBricksOn(UsbApi& vApi) {
    std::vector<UsbBrickFound> lBricks;
    std::vector<UsbDeviceEntry> lDevices;
    if (vApi.listDevices(lDevices) != UsbResult::Ok) {
        return lBricks;
    }
    for (std::size_t lIndex = 0; lIndex < lDevices.size(); ++lIndex) {
        const UsbDeviceEntry& lDevice = lDevices[lIndex];
        if (lDevice.vendorId != kLegoVendor || lDevice.productId != kNxtProduct) {
            continue;
        }
        UsbBrickFound lBrick;
        lBrick.where = busAddress(lDevice);
        const UsbResult lOpened = vApi.openDevice(lIndex);
        if (lOpened != UsbResult::Ok) {
            lBrick.otherDriver = lOpened == UsbResult::NoDriver;
            lBrick.why = vApi.errorText();
        } else if (vApi.readSerialNumber(lBrick.serial) != UsbResult::Ok) {
            // Drops whatever the failed read may have left, so that a serial is reported only for
            // a usable brick.
            lBrick.serial.clear();
            lBrick.why = vApi.errorText();
        } else {
            lBrick.usable = true;
        }
        // Runs after a failed open as well, which UsbApi allows, and frees the object for the next
        // device.
        vApi.closeDevice();
        lBricks.push_back(std::move(lBrick));
    }
    return lBricks;
}

} // namespace Comm

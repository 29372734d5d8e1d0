/*
 * Finds a brick over Bluetooth and opens an RFCOMM stream to it. An address is connected to
 * directly; an empty target or a name first needs an inquiry, and a name also needs remote-name
 * requests to the devices found. All three routes end in connectTo, which produces the link. The
 * adapter is looked up before anything else, and each waiting step has its own time limit.
 */
#include "links/bluetooth/bluetooth_link.h"

#include <ostrel/system_error.h>

#include "links/bluetooth/bluetooth_errors.h"
#include "links/bluetooth/bluetooth_selection.h"
#include "links/stream/fd_stream_link.h"
#include "links/tcp/socket_connect.h"
#include "protocol/cp1252.h"
#include "protocol/deadline.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace Comm {
namespace {

constexpr std::uint8_t kRfcommChannel = 1;
// In units of 1.28 s: about 7.7 s of inquiry.
constexpr int kInquiryLength = 6;
constexpr int kMaxResponses = 255;
// The limit for one device. Five devices that stay silent for 3 s each use up the whole 15 s
// search.
constexpr std::chrono::milliseconds kNameTimeout{3000};
// All remote-name requests together stay within this.
constexpr std::chrono::milliseconds kNameSearchTimeout{15000};

// "00:16:53:AA:BB:CC" is stored as CC BB AA 53 16 00; index 5 is the last of the six bytes.
bdaddr_t toBdaddr(const BluetoothAddress& vAddress) {
    bdaddr_t lResult{};
    // BlueZ keeps the bytes in reverse of their written order.
    for (std::size_t lIndex = 0; lIndex < vAddress.size(); ++lIndex) {
        lResult.b[5 - lIndex] = vAddress[lIndex];
    }
    return lResult;
}

// The inverse of toBdaddr, so that code outside the BlueZ calls sees addresses in written order
// only.
BluetoothAddress fromBdaddr(const bdaddr_t& vAddress) {
    BluetoothAddress lResult{};
    for (std::size_t lIndex = 0; lIndex < lResult.size(); ++lIndex) {
        lResult[lIndex] = vAddress.b[5 - lIndex];
    }
    return lResult;
}

// The adapter's view of the devices in range, or why there is none.
struct Inquiry {
    // Separates an inquiry that failed from one that worked and found nothing, which leaves
    // devices empty with ok true.
    bool ok = false;
    std::vector<BluetoothDevice> devices;
    std::string error;
};

Inquiry inquire(int vAdapter) {
    Inquiry lResult;
    // Starting from null makes hci_inquiry allocate the result array itself, which is why it is
    // freed on both ways out.
    inquiry_info* lInfo = nullptr;
    // IREQ_CACHE_FLUSH drops results of earlier inquiries, so a device that has since gone is not
    // listed from the cache.
    const int lCount =
        hci_inquiry(vAdapter, kInquiryLength, kMaxResponses, nullptr, &lInfo, IREQ_CACHE_FLUSH);
    if (lCount < 0) {
        // The text is built before the free, which could change errno.
        lResult.error = "the Bluetooth inquiry failed: " + errnoText(errno);
        std::free(lInfo);
        return lResult;
    }
    for (int lIndex = 0; lIndex < lCount; ++lIndex) {
        BluetoothDevice lDevice;
        lDevice.address = fromBdaddr(lInfo[lIndex].bdaddr);
        // The device class is 24 bits, low byte first: the bytes 04 08 00 become 0x000804.
        lDevice.classOfDevice = static_cast<std::uint32_t>(lInfo[lIndex].dev_class[0]) |
                                (static_cast<std::uint32_t>(lInfo[lIndex].dev_class[1]) << 8) |
                                (static_cast<std::uint32_t>(lInfo[lIndex].dev_class[2]) << 16);
        lResult.devices.push_back(lDevice);
    }
    std::free(lInfo);
    lResult.ok = true;
    return lResult;
}

// Asks the devices for their names until one is vName or the time is up. A brick sends its name
// in its own code page, the one vName is in.
std::optional<BluetoothAddress> findByName(int vAdapterSocket,
                                           const std::vector<BluetoothDevice>& vDevices,
                                           const std::string& vName) {
    std::optional<BluetoothAddress> lFound;
    // One deadline covers the whole loop, so many devices in range cannot stretch the search
    // without bound.
    const auto lDeadline = std::chrono::steady_clock::now() + kNameSearchTimeout;
    for (const std::size_t lIndex : nameQueryOrder(vDevices)) {
        const auto lLeft = timeLeft(lDeadline);
        if (lLeft.count() <= 0) {
            break;
        }
        const bdaddr_t lAddress = toBdaddr(vDevices[lIndex].address);
        // A Bluetooth name has up to 248 bytes. The extra byte, never offered to the call, stays 0
        // and ends the string, and the fresh buffer keeps nothing of the previous device's name.
        char lName[249] = {};
        // Each request gets the smaller of the time left and 3 s, so with 1200 ms left it waits at
        // most 1200 ms. A device that gives no name is passed over, and the comparison is exact,
        // including case.
        if (hci_read_remote_name(vAdapterSocket, &lAddress, sizeof lName - 1, lName,
                                 static_cast<int>(std::min(lLeft, kNameTimeout).count())) == 0 &&
            vName == lName) {
            lFound = vDevices[lIndex].address;
            break;
        }
    }
    return lFound;
}

LinkOpening connectTo(const BluetoothAddress& vAddress) {
    const std::string lAddressText = formatBluetoothAddress(vAddress);
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int lFd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (lFd < 0) {
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open an RFCOMM socket: " + errnoText(errno));
    }
    sockaddr_rc lPeer{};
    lPeer.rc_family = AF_BLUETOOTH;
    lPeer.rc_bdaddr = toBdaddr(vAddress);
    lPeer.rc_channel = kRfcommChannel;
    const int lError = connectWithin(lFd, reinterpret_cast<const sockaddr*>(&lPeer), sizeof lPeer,
                                     kBluetoothConnectTimeout);
    // The error is held in lError, so closing the socket cannot alter what is reported.
    if (lError != 0) {
        ::close(lFd);
        return bluetoothConnectFailure(lError, lAddressText);
    }
    // The descriptor passes to the link here and is not closed in this function any more. The link
    // is labelled with the address even when the target was given by name.
    return LinkOpening::opened(std::make_unique<FdStreamLink>(
        lFd, "bt://" + lAddressText, kBluetoothReplyTimeout, kMaxTelegramSize));
}

} // namespace

LinkOpening openBluetoothLink(const BluetoothTarget& vTarget) {
    // This yields an adapter number, not a descriptor, so there is nothing to close on the returns
    // that follow.
    const int lAdapter = hci_get_route(nullptr);
    if (lAdapter < 0) {
        // Without an adapter no brick can be found, however the brick is set up.
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   "no Bluetooth adapter (none present or switched on)");
    }
    BluetoothAddress lAddress{};
    // A given address saves the inquiry of about 7.7 s. Text that does not parse as an address
    // falls through and is treated as a name.
    if (parseBluetoothAddress(vTarget.nameOrAddress, lAddress)) {
        return connectTo(lAddress);
    }
    const Inquiry lInquiry = inquire(lAdapter);
    if (!lInquiry.ok) {
        return LinkOpening::failed(OutcomeCode::OpenFailed, lInquiry.error);
    }
    // Without a name the choice rests on address and device class alone, so no remote-name
    // requests are needed.
    if (vTarget.nameOrAddress.empty()) {
        const auto lFirst = firstBrick(lInquiry.devices);
        if (!lFirst) {
            return LinkOpening::failed(OutcomeCode::NotFound, "no NXT brick found over Bluetooth");
        }
        return connectTo(lInquiry.devices[*lFirst].address);
    }
    // Only the name requests need an open adapter socket. It is closed before the result is looked
    // at, so neither a failed search nor the connection attempt leaves it open.
    const int lAdapterSocket = hci_open_dev(lAdapter);
    if (lAdapterSocket < 0) {
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open the Bluetooth adapter: " + errnoText(errno));
    }
    const auto lNamed = findByName(lAdapterSocket, lInquiry.devices, vTarget.nameOrAddress);
    ::close(lAdapterSocket);
    if (!lNamed) {
        // The search compares the name in the brick's code page; it is converted to UTF-8 only for
        // the message.
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   "no brick named '" +
                                       shownInMessage(Ostrel::cp1252ToUtf8(vTarget.nameOrAddress)) +
                                       "' in range");
    }
    return connectTo(*lNamed);
}

} // namespace Comm

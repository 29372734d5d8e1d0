/*
 * Makes a local Bluetooth controller look like a brick by sending commands to the kernel's
 * management channel. Management opens the socket, sends one command at a time and waits for the
 * answer that belongs to it, keeping the reason when something fails. presentAsBrick() runs the
 * full sequence from reading the address to becoming discoverable, and restateBrickIdentity()
 * repeats only the class and the name. Both check for a failed socket before they send a command,
 * and each call uses a socket of its own that closes when it returns.
 */
#include "bluetooth_controller.h"

#include "unique_fd.h"
#include <ostrel/system_error.h>

#include <algorithm>
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Serve {
namespace {

// The kernel's Bluetooth management commands and events this needs (its mgmt API).
constexpr std::uint16_t kReadInfo = 0x0004;
constexpr std::uint16_t kSetPowered = 0x0005;
constexpr std::uint16_t kSetDiscoverable = 0x0006;
constexpr std::uint16_t kSetConnectable = 0x0007;
constexpr std::uint16_t kSetBondable = 0x0009;
constexpr std::uint16_t kSetSsp = 0x000B;
constexpr std::uint16_t kSetDeviceClass = 0x000E;
constexpr std::uint16_t kSetLocalName = 0x000F;
constexpr std::uint16_t kCommandComplete = 0x0001;
constexpr std::uint16_t kCommandStatus = 0x0002;
constexpr std::uint8_t kInvalidIndex = 0x11;
constexpr std::uint8_t kPermissionDenied = 0x14;
constexpr const char* kRootOnly = "only root may set up a Bluetooth controller as a brick";
// An NXT's class of device: major class toy, minor class robot.
constexpr std::uint8_t kToyClass = 0x08;
constexpr std::uint8_t kRobotClass = 0x04;
constexpr std::chrono::milliseconds kCommandTimeout{3000};

// Puts the low byte first, whatever the host's own order: 0x34 0x12 gives 0x1234.
std::uint16_t little16(const std::uint8_t* vBytes) {
    return static_cast<std::uint16_t>(vBytes[0] | (vBytes[1] << 8));
}

// One management socket tied to one controller index. The constructor does not throw: error() is
// non-empty when the socket could not be opened or bound, and command() may be called only when it
// is empty.
class Management {
public:
    explicit Management(int vIndex) : lIndex(static_cast<std::uint16_t>(vIndex)) {
        lSocket = UniqueFd(::socket(PF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI));
        if (!lSocket.valid()) {
            lError = "cannot reach the kernel's Bluetooth management: " + Comm::errnoText(errno) +
                     " (as root: modprobe bluetooth)";
            return;
        }
        // The control channel is bound to no device, hence HCI_DEV_NONE; the controller is named
        // by the index in each packet instead.
        sockaddr_hci lAddress{};
        lAddress.hci_family = AF_BLUETOOTH;
        lAddress.hci_dev = HCI_DEV_NONE;
        lAddress.hci_channel = HCI_CHANNEL_CONTROL;
        if (::bind(lSocket.get(), reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0) {
            lError =
                errno == EPERM || errno == EACCES
                    ? std::string("only root may set up a Bluetooth controller as a brick")
                    : "cannot reach the kernel's Bluetooth management: " + Comm::errnoText(errno);
            lSocket.reset();
        }
    }

    const std::string& error() const { return lError; }

    // Sends one command and waits for its answer; false (error() says why) when it failed.
    bool command(std::uint16_t vOpcode, const std::vector<std::uint8_t>& vParameters,
                 const char* vWhat, std::vector<std::uint8_t>* vAnswer = nullptr) {
        // A packet is a six-byte header (opcode, controller index, parameter length, each low byte
        // first) and then the parameters. Powering on hci0 is 05 00, 00 00, 01 00, 01.
        std::vector<std::uint8_t> lPacket = {static_cast<std::uint8_t>(vOpcode),
                                             static_cast<std::uint8_t>(vOpcode >> 8),
                                             static_cast<std::uint8_t>(lIndex),
                                             static_cast<std::uint8_t>(lIndex >> 8),
                                             static_cast<std::uint8_t>(vParameters.size()),
                                             static_cast<std::uint8_t>(vParameters.size() >> 8)};
        lPacket.insert(lPacket.end(), vParameters.begin(), vParameters.end());
        if (::write(lSocket.get(), lPacket.data(), lPacket.size()) < 0) {
            return failed(vWhat, Comm::errnoText(errno));
        }
        // One deadline covers the whole wait, so unrelated events that keep arriving cannot
        // stretch it: after 2900 ms of them, only 100 ms are left for the next poll.
        const auto lDeadline = std::chrono::steady_clock::now() + kCommandTimeout;
        for (;;) {
            const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                lDeadline - std::chrono::steady_clock::now());
            pollfd lWait{lSocket.get(), POLLIN, 0};
            if (lLeft.count() <= 0 || ::poll(&lWait, 1, static_cast<int>(lLeft.count())) <= 0) {
                return failed(vWhat, "no answer from the kernel");
            }
            std::array<std::uint8_t, 1024> lEvent{};
            const ssize_t lRead = ::read(lSocket.get(), lEvent.data(), lEvent.size());
            // The shortest event that can be an answer has nine bytes: six of header, two for the
            // opcode it answers and one for the status. The checks below read up to index 8 and
            // rely on this.
            if (lRead < 9) {
                continue;
            }
            const std::uint16_t lCode = little16(lEvent.data());
            // The socket also brings events about other controllers and changes nobody here asked
            // for. Only a completion or status event for this index and this opcode ends the wait.
            if ((lCode != kCommandComplete && lCode != kCommandStatus) ||
                little16(lEvent.data() + 2) != lIndex || little16(lEvent.data() + 6) != vOpcode) {
                continue;
            }
            const std::uint8_t lStatus = lEvent[8];
            if (lStatus == kInvalidIndex) {
                lError = "there is no Bluetooth controller hci" + std::to_string(lIndex) +
                         " (hciconfig or btmgmt info lists them)";
                return false;
            }
            if (lStatus == kPermissionDenied) {
                // Anyone may read a controller's settings; only root may change them.
                lError = kRootOnly;
                return false;
            }
            if (lStatus != 0) {
                return failed(vWhat, "status " + std::to_string(lStatus));
            }
            if (vAnswer != nullptr) {
                // What follows the status is the command's own return data, so for kReadInfo the
                // address starts at index 0 of the answer.
                vAnswer->assign(lEvent.begin() + 9, lEvent.begin() + lRead);
            }
            return true;
        }
    }

private:
    bool failed(const char* vWhat, const std::string& vWhy) {
        lError = std::string("hci") + std::to_string(lIndex) + " refused to " + vWhat + ": " + vWhy;
        return false;
    }

    std::uint16_t lIndex;
    UniqueFd lSocket;
    std::string lError;
};

// Builds the fixed-size parameters of kSetLocalName: 249 bytes for the name and 11 for the short
// name, which stays zero. At most 248 characters are copied, so the name keeps a terminating zero:
// one of 300 characters is cut to 248.
std::vector<std::uint8_t> localName(const std::string& vName) {
    std::vector<std::uint8_t> lName(249 + 11, 0);
    std::copy_n(vName.begin(), std::min<std::size_t>(vName.size(), 248), lName.begin());
    return lName;
}

} // namespace

// Runs the steps as one chain that stops at the first failure, so later commands are not sent and
// the error kept is that of the step that failed. The address is filled in only when the whole
// chain succeeded. A controller may be left half set up, for instance powered off, when a later
// step fails.
ControllerIdentity presentAsBrick(int vIndex, const std::string& vName) {
    ControllerIdentity lIdentity;
    Management lManagement(vIndex);
    if (!lManagement.error().empty()) {
        lIdentity.error = lManagement.error();
        return lIdentity;
    }
    std::vector<std::uint8_t> lInfo;
    // Secure Simple Pairing goes off while the controller is off, so that it never pairs
    // otherwise than with a PIN, as a brick does.
    const bool lDone =
        lManagement.command(kReadInfo, {}, "tell its address", &lInfo) && lInfo.size() >= 6 &&
        lManagement.command(kSetPowered, {0}, "power off") &&
        lManagement.command(kSetSsp, {0}, "turn Secure Simple Pairing off") &&
        lManagement.command(kSetConnectable, {1}, "be connectable") &&
        lManagement.command(kSetBondable, {1}, "be bondable") &&
        lManagement.command(kSetDeviceClass, {kToyClass, kRobotClass}, "take a brick's class") &&
        lManagement.command(kSetLocalName, localName(vName), "take the brick's name") &&
        lManagement.command(kSetPowered, {1}, "power on") &&
        lManagement.command(kSetDiscoverable, {1, 0, 0}, "be discoverable");
    if (!lDone) {
        lIdentity.error = lManagement.error();
        return lIdentity;
    }
    // The kernel gives the address least significant byte first.
    std::reverse_copy(lInfo.begin(), lInfo.begin() + 6, lIdentity.address.begin());
    return lIdentity;
}

// Leaves power, pairing and visibility as they are, so it can run on a controller that is already
// on and serving.
std::string restateBrickIdentity(int vIndex, const std::string& vName) {
    Management lManagement(vIndex);
    const bool lDone =
        lManagement.error().empty() &&
        lManagement.command(kSetDeviceClass, {kToyClass, kRobotClass}, "take a brick's class") &&
        lManagement.command(kSetLocalName, localName(vName), "take the brick's name");
    return lDone ? "" : lManagement.error();
}

} // namespace Serve

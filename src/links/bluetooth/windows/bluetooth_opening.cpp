#include "links/bluetooth/bluetooth_link.h"

#include "links/bluetooth/windows/bluetooth_host.h"
#include "links/stream/stream_link.h"
#include "protocol/cp1252.h"
#include <ostrel/system_error.h>

#include <optional>

#include <winsock2.h>

namespace Comm {
namespace {

// Shared by the two messages that send the user off to pair: a brick found but not paired, and a
// pairing refused at the socket.
constexpr const char* kPairingSteps =
    "Settings > Bluetooth & devices > Add device, PIN 1234 on the brick; docs/windows.md";

LinkOpening connectTo(BluetoothHost& vHost, const BluetoothAddress& vAddress) {
    const std::string lAddressText = formatBluetoothAddress(vAddress);
    std::unique_ptr<ByteStream> lStream;
    const int lError = vHost.connect(vAddress, kBluetoothConnectTimeout, lStream);
    // connect() hands over a stream only with 0, so the error is tested before lStream is moved
    // into the link.
    if (lError != 0) {
        return bluetoothSocketFailure(lError, lAddressText);
    }
    return LinkOpening::opened(std::make_unique<StreamLink>(
        std::move(lStream), "bt://" + lAddressText, kBluetoothReplyTimeout, kMaxTelegramSize));
}

// The device the target means: the first with its name, or the first brick when it names
// none; a paired one before one that is not, since only a paired one can be connected.
std::optional<std::size_t> chosen(const std::vector<KnownBluetoothDevice>& vDevices,
                                  const std::string& vName) {
    // Two passes over the same list, paired devices first. With an unpaired "NXT" at index 0 and a
    // paired "NXT" at index 1, the first pass returns 1; without the paired one, the second pass
    // returns 0.
    for (const bool lPaired : {true, false}) {
        for (std::size_t lIndex = 0; lIndex < vDevices.size(); ++lIndex) {
            const KnownBluetoothDevice& lDevice = vDevices[lIndex];
            // Names are compared byte for byte, case included, so vName has to be UTF-8 like the
            // device names. Without a name, looksLikeNxt() keeps devices of other kinds from being
            // picked.
            const bool lMeant =
                vName.empty() ? looksLikeNxt(lDevice.device) : lDevice.name == vName;
            if (lMeant && lDevice.paired == lPaired) {
                return lIndex;
            }
        }
    }
    return std::nullopt;
}

} // namespace

LinkOpening openBluetoothLink(const BluetoothTarget& vTarget) {
    // The temporary host lives until the call has returned, and the stream has been moved into the
    // link by then.
    return openBluetoothLinkOn(vTarget, *makeWindowsBluetoothHost());
}

LinkOpening openBluetoothLinkOn(const BluetoothTarget& vTarget, BluetoothHost& vHost) {
    // Asked first, so that a missing adapter is reported as such and not as a failed search or
    // connection.
    if (!vHost.hasRadio()) {
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   "no Bluetooth adapter (none present or switched on)");
    }
    BluetoothAddress lAddress{};
    // An address skips the search and with it the pairing check below; an unpaired brick then
    // shows up only as an error from connect().
    if (parseBluetoothAddress(vTarget.nameOrAddress, lAddress)) {
        return connectTo(vHost, lAddress);
    }
    // Windows reads names from devices as UTF-8; the target has the brick's own code page.
    const std::string lName = Ostrel::cp1252ToUtf8(vTarget.nameOrAddress);
    std::vector<KnownBluetoothDevice> lDevices;
    // What Windows remembers first: a paired brick is found at once, with no inquiry.
    for (const bool lInquire : {false, true}) {
        // A failed search ends the opening in either round. Finding no devices is not a failure:
        // it gives true and an empty list.
        if (!vHost.findDevices(lInquire, lDevices)) {
            return LinkOpening::failed(OutcomeCode::OpenFailed,
                                       "the Bluetooth search failed: " + vHost.errorText());
        }
        const auto lIndex = chosen(lDevices, lName);
        // After the remembered devices this goes on to the inquiry; after the inquiry it leaves
        // the loop for the "not found" messages.
        if (!lIndex) {
            continue;
        }
        const KnownBluetoothDevice& lDevice = lDevices[*lIndex];
        // chosen() prefers paired devices, so getting here means the list held no paired match.
        // The opening stops without trying to connect, and in the first round without an inquiry.
        if (!lDevice.paired) {
            return LinkOpening::failed(OutcomeCode::PermissionDenied,
                                       "the brick '" + shownInMessage(lDevice.name) + "' (" +
                                           formatBluetoothAddress(lDevice.device.address) +
                                           ") is not paired with this computer: pair it first (" +
                                           kPairingSteps + ")");
        }
        return connectTo(vHost, lDevice.device.address);
    }
    if (lName.empty()) {
        return LinkOpening::failed(OutcomeCode::NotFound, "no NXT brick found over Bluetooth");
    }
    return LinkOpening::failed(OutcomeCode::NotFound,
                               "no brick named '" + shownInMessage(lName) + "' in range");
}

// Expects a real error: 0 has no case of its own and would be reported as a failure by the default
// branch.
LinkOpening bluetoothSocketFailure(int vError, const std::string& vAddressText) {
    const std::string lBrick = "the brick at " + vAddressText;
    switch (vError) {
    // What Windows says when it has no Bluetooth stack at all (wine among them).
    case WSAEAFNOSUPPORT:
    case WSAEPFNOSUPPORT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   "no Bluetooth adapter (this Windows offers no Bluetooth "
                                   "sockets: " +
                                       windowsErrorText(static_cast<unsigned long>(vError)) + ")");
    case WSAETIMEDOUT:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   lBrick + " does not answer over Bluetooth: is it switched on "
                                            "and in range?");
    case WSAECONNREFUSED:
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   lBrick + " refused the connection: is its Bluetooth switched "
                                            "on (Bluetooth menu, On/Off) and is it paired?");
    case WSAEADDRINUSE:
    case WSAEISCONN:
        // OpenFailed, where an absent brick gives NotFound, lets a caller tell a brick that is
        // taken from one that is not there.
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   lBrick + " is already connected from this computer: close the "
                                            "other program or the COM port that holds it");
    case WSAEACCES:
        return LinkOpening::failed(OutcomeCode::PermissionDenied,
                                   lBrick +
                                       " refused the pairing: remove it in Settings > Bluetooth & "
                                       "devices and pair it again (" +
                                       kPairingSteps + ")");
    // Codes without advice of their own still reach the user in the system's words.
    default:
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot connect to " + lBrick + " over Bluetooth: " +
                                       windowsErrorText(static_cast<unsigned long>(vError)));
    }
}

} // namespace Comm

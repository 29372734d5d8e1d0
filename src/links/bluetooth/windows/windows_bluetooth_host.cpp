/*
 * Carries out the host's radio check, device search and connection with real Windows calls.
 * Addresses pass through fromNumber() on the way in and toNumber() on the way out; the two undo
 * each other, so a device found by findDevices() can be handed straight to connect(). A search
 * leaves its error as text for errorText(), while connect() returns its error code directly.
 */
#include "links/bluetooth/windows/bluetooth_host.h"

#include <ostrel/system_error.h>

#include "links/stream/windows/socket_stream.h"
#include "links/tcp/windows/socket_connect.h"

#include <windows.h>
#include <winsock2.h>
// After winsock2.h and windows.h, which they build on.
#include <bluetoothapis.h>
#include <ws2bth.h>

namespace Comm {
namespace {

constexpr unsigned long kRfcommChannel = 1;
// In units of 1.28 s: about 7.7 s of inquiry, as on Linux.
constexpr UCHAR kInquiryLength = 6;

// Windows keeps an address as a number, 00:16:53:AA:BB:CC being 0x001653AABBCC.
BluetoothAddress fromNumber(unsigned long long vAddress) {
    BluetoothAddress lResult{};
    for (std::size_t lIndex = 0; lIndex < lResult.size(); ++lIndex) {
        // The lowest byte goes to the end of the array: for 0x001653AABBCC, index 0 writes CC into
        // the last byte and index 5 writes 00 into the first. The cast drops the higher bits.
        lResult[lResult.size() - 1 - lIndex] = static_cast<std::uint8_t>(vAddress >> (8 * lIndex));
    }
    return lResult;
}

unsigned long long toNumber(const BluetoothAddress& vAddress) {
    unsigned long long lResult = 0;
    for (const std::uint8_t lByte : vAddress) {
        // The first byte ends up highest: 00, 16, 53 has grown to 0x001653 after three rounds.
        lResult = (lResult << 8) | lByte;
    }
    return lResult;
}

std::string utf8(const WCHAR* vText) {
    // A UTF-16 unit takes at most three bytes in UTF-8, so a full-length device name fits with its
    // terminator. The -1 below means vText must end in a null; a failed conversion gives an empty
    // string.
    char lText[3 * BLUETOOTH_MAX_NAME_SIZE] = {};
    const int lLength =
        ::WideCharToMultiByte(CP_UTF8, 0, vText, -1, lText, sizeof lText, nullptr, nullptr);
    return lLength > 0 ? std::string(lText) : std::string();
}

class WindowsBluetoothHost : public BluetoothHost {
public:
    bool hasRadio() override {
        BLUETOOTH_FIND_RADIO_PARAMS lParameters{};
        // Windows checks dwSize and refuses a structure that does not have it set, here and in the
        // searches below.
        lParameters.dwSize = sizeof lParameters;
        HANDLE lRadio = nullptr;
        // Success yields two handles, the radio and the search, and each needs its own close call.
        const HBLUETOOTH_RADIO_FIND lFind = ::BluetoothFindFirstRadio(&lParameters, &lRadio);
        if (lFind == nullptr) {
            return false;
        }
        ::CloseHandle(lRadio);
        ::BluetoothFindRadioClose(lFind);
        return true;
    }

    bool findDevices(bool vInquire, std::vector<KnownBluetoothDevice>& vDevices) override {
        // The caller passes the same vector for both rounds; without this the inquiry would add to
        // the first round's devices.
        vDevices.clear();
        BLUETOOTH_DEVICE_SEARCH_PARAMS lSearch{};
        lSearch.dwSize = sizeof lSearch;
        lSearch.fReturnAuthenticated = TRUE;
        lSearch.fReturnRemembered = TRUE;
        lSearch.fReturnConnected = TRUE;
        lSearch.fReturnUnknown = vInquire ? TRUE : FALSE;
        lSearch.fIssueInquiry = vInquire ? TRUE : FALSE;
        lSearch.cTimeoutMultiplier = vInquire ? kInquiryLength : 0;
        BLUETOOTH_DEVICE_INFO lInfo{};
        lInfo.dwSize = sizeof lInfo;
        const HBLUETOOTH_DEVICE_FIND lFind = ::BluetoothFindFirstDevice(&lSearch, &lInfo);
        if (lFind == nullptr) {
            // Read at once, before another call can replace it.
            const DWORD lError = ::GetLastError();
            lErrorText = windowsErrorText(lError);
            // Finding nothing counts as success with an empty list. The error text is set even
            // then, so it means something only after false.
            return lError == ERROR_NO_MORE_ITEMS;
        }
        // The first call has already filled lInfo, so it is stored before the next device is asked
        // for.
        do {
            KnownBluetoothDevice lDevice;
            lDevice.device.address = fromNumber(lInfo.Address.ullLong);
            lDevice.device.classOfDevice = lInfo.ulClassofDevice;
            lDevice.name = utf8(lInfo.szName);
            lDevice.paired = lInfo.fAuthenticated || lInfo.fRemembered;
            vDevices.push_back(std::move(lDevice));
            // Starts each record afresh, so nothing of the previous device is left in it.
            lInfo = BLUETOOTH_DEVICE_INFO{};
            lInfo.dwSize = sizeof lInfo;
        } while (::BluetoothFindNextDevice(lFind, &lInfo));
        ::BluetoothFindDeviceClose(lFind);
        return true;
    }

    int connect(const BluetoothAddress& vAddress, std::chrono::milliseconds vTimeout,
                std::unique_ptr<ByteStream>& vStream) override {
        // Held until the socket's own stream takes Winsock over.
        WinsockUse lWinsock;
        if (lWinsock.error() != 0) {
            return lWinsock.error();
        }
        const SOCKET lSocket = ::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
        if (lSocket == INVALID_SOCKET) {
            // The code is fetched before lWinsock is destroyed on return.
            return ::WSAGetLastError();
        }
        // The brick's serial port is channel 1, as on Linux: no service lookup needed.
        SOCKADDR_BTH lPeer{};
        lPeer.addressFamily = AF_BTH;
        lPeer.btAddr = toNumber(vAddress);
        lPeer.port = kRfcommChannel;
        const int lError = connectWithin(lSocket, reinterpret_cast<const sockaddr*>(&lPeer),
                                         sizeof lPeer, vTimeout);
        // The socket still belongs to this function here, so it has to be closed; vStream stays
        // untouched.
        if (lError != 0) {
            ::closesocket(lSocket);
            return lError;
        }
        vStream = std::make_unique<SocketStream>(lSocket);
        return 0;
    }

    std::string errorText() const override { return lErrorText; }

private:
    std::string lErrorText;
};

} // namespace

std::unique_ptr<BluetoothHost> makeWindowsBluetoothHost() {
    return std::make_unique<WindowsBluetoothHost>();
}

} // namespace Comm

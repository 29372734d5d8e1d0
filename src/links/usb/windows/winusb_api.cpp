/*
 * Implements the link's USB calls on Windows: SetupAPI enumerates the present USB devices, then
 * CreateFile and WinUSB open and drive one of them. listDevices has to run before openDevice,
 * because an index refers to the list last stored in lFound; descriptor reads, transfers and halt
 * clearing then work on the handle openDevice obtained. One device is open at a time, and
 * closeDevice puts the object back in its unopened state. Failed system calls that end an
 * operation go through fail, which keeps a text for errorText and maps the Windows code to a
 * UsbResult.
 */
#include "links/usb/windows/winusb_api.h"

#include <ostrel/system_error.h>

#include "links/usb/windows/setupapi_device.h"

#include <windows.h>
// initguid.h makes the GUID of usbiodef.h a definition rather than a declaration.
#include <initguid.h>
#include <setupapi.h>
#include <usbiodef.h>
#include <usbspec.h>
#include <winusb.h>

#include <algorithm>

namespace Comm {
namespace {

// The language id sent with the string descriptor request; the device is not asked which languages
// it offers.
constexpr USHORT kEnglishUs = 0x0409;

// Folds Windows error codes into the few results the link tells apart; a code without a case
// becomes Other, and its number survives only in the error text.
UsbResult resultOf(DWORD vError) {
    switch (vError) {
    case ERROR_SEM_TIMEOUT: return UsbResult::Timeout;
    // WinUSB takes a device for one handle only: another program holds it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return UsbResult::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND: return UsbResult::NoDevice;
    // A stalled endpoint ends its transfers so.
    case ERROR_GEN_FAILURE: return UsbResult::Pipe;
    case ERROR_MORE_DATA: return UsbResult::Overflow;
    case ERROR_IO_DEVICE: return UsbResult::Io;
    default: return UsbResult::Other;
    }
}

// A device registry property as text, empty when it has none.
std::string deviceProperty(HDEVINFO vSet, SP_DEVINFO_DATA& vDevice, DWORD vProperty) {
    // The call is told one byte less than the buffer holds, so the zeroed last byte still ends the
    // text when a value fills the rest.
    char lText[512] = {};
    DWORD lType = 0;
    if (!::SetupDiGetDeviceRegistryPropertyA(vSet, &vDevice, vProperty, &lType,
                                             reinterpret_cast<PBYTE>(lText), sizeof lText - 1,
                                             nullptr) ||
        lType != REG_SZ) {
        // A property that is missing, too long for the buffer or not a plain string gives the same
        // empty text.
        return {};
    }
    return lText;
}

class WinusbApi : public UsbApi {
public:
    WinusbApi() = default;
    ~WinusbApi() override { closeDevice(); }
    // Not copyable, since each copy would free the same WinUSB and file handles in its destructor.
    WinusbApi(const WinusbApi&) = delete;
    WinusbApi& operator=(const WinusbApi&) = delete;

    UsbResult listDevices(std::vector<UsbDeviceEntry>& vDevices) override {
        vDevices.clear();
        // Emptied together with vDevices, so after a failed enumeration no old index can open
        // anything.
        lFound.clear();
        const HDEVINFO lSet = ::SetupDiGetClassDevsA(
            &GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (lSet == INVALID_HANDLE_VALUE) {
            return fail("SetupDiGetClassDevs", ::GetLastError());
        }
        SP_DEVICE_INTERFACE_DATA lInterface{};
        lInterface.cbSize = sizeof lInterface;
        for (DWORD lIndex = 0; ::SetupDiEnumDeviceInterfaces(
                 lSet, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, lIndex, &lInterface);
             ++lIndex) {
            Found lDevice;
            if (!readInterface(lSet, lInterface, lDevice)) {
                // A skipped interface enters neither list, which keeps entry n of vDevices and
                // lFound[n] the same device. Were the second of three skipped, the third would
                // have index 1 in both.
                continue;
            }
            vDevices.push_back(lDevice.entry);
            lFound.push_back(std::move(lDevice));
        }
        ::SetupDiDestroyDeviceInfoList(lSet);
        return UsbResult::Ok;
    }

    UsbResult openDevice(std::size_t vIndex) override {
        // Whatever was open is closed first, even when the new index turns out to be invalid.
        closeDevice();
        if (vIndex >= lFound.size()) {
            return fail("open", ERROR_FILE_NOT_FOUND);
        }
        const Found& lDevice = lFound[vIndex];
        // Checked before WinUSB is called: on another driver's device it fails in ways that
        // say little (and under wine it aborts the process).
        if (!isWinusbService(lDevice.service)) {
            // Set by hand instead of through fail, because no system call has failed and there is
            // no Windows code to describe.
            lError =
                lDevice.service.empty() ? "it has no driver" : "its driver is " + lDevice.service;
            return UsbResult::NoDriver;
        }
        // WinUsb_Initialize requires a handle opened with FILE_FLAG_OVERLAPPED, although the
        // transfers below pass no OVERLAPPED and so block until done.
        lFile = ::CreateFileA(lDevice.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (lFile == INVALID_HANDLE_VALUE) {
            return fail("CreateFile", ::GetLastError());
        }
        if (!::WinUsb_Initialize(lFile, &lWinusb)) {
            // The code is saved before closeDevice, whose CloseHandle may change the thread's last
            // error. lWinusb is nulled so that closeDevice frees only the file handle.
            const DWORD lCode = ::GetLastError();
            lWinusb = nullptr;
            closeDevice();
            return fail("WinUsb_Initialize", lCode);
        }
        return UsbResult::Ok;
    }

    // Needs an open device. The device descriptor gives the index of the serial number string,
    // which a second request then fetches.
    UsbResult readSerialNumber(std::string& vSerial) override {
        USB_DEVICE_DESCRIPTOR lDescriptor{};
        unsigned long lLength = 0;
        if (!::WinUsb_GetDescriptor(lWinusb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                    reinterpret_cast<PUCHAR>(&lDescriptor), sizeof lDescriptor,
                                    &lLength)) {
            return fail("WinUsb_GetDescriptor", ::GetLastError());
        }
        // In a USB device descriptor, string index 0 means that the string does not exist.
        if (lDescriptor.iSerialNumber == 0) {
            lError = "the device has no serial number";
            return UsbResult::Other;
        }
        UCHAR lText[256] = {};
        if (!::WinUsb_GetDescriptor(lWinusb, USB_STRING_DESCRIPTOR_TYPE, lDescriptor.iSerialNumber,
                                    kEnglishUs, lText, sizeof lText, &lLength)) {
            return fail("WinUsb_GetDescriptor", ::GetLastError());
        }
        // A length byte, a type byte, then UTF-16LE; a serial number is ASCII.
        vSerial.clear();
        // Bounded by both the bytes received and the length the descriptor claims, so neither a
        // short read nor a wrong length byte runs past the valid data.
        const unsigned long lEnd = std::min<unsigned long>(lLength, lText[0]);
        // Starts after the two header bytes. For a length of 6, lAt takes 2 and 4 and yields two
        // characters; an odd last byte is dropped.
        for (unsigned long lAt = 2; lAt + 1 < lEnd; lAt += 2) {
            vSerial.push_back(
                lText[lAt + 1] == 0 && lText[lAt] < 0x80 ? static_cast<char>(lText[lAt]) : '?');
        }
        return UsbResult::Ok;
    }

    // Windows has no kernel driver to detach: the driver bound to the device is the one used.
    UsbResult kernelDriverActive(int, bool& vActive) override {
        vActive = false;
        return UsbResult::Other;
    }
    UsbResult detachKernelDriver(int) override { return UsbResult::Other; }

    // WinUsb_Initialize has taken the first interface, the brick's only one.
    UsbResult claimInterface(int) override { return UsbResult::Ok; }
    UsbResult releaseInterface(int) override { return UsbResult::Ok; }

    UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                           int& vTransferred, unsigned int vTimeoutMs) override {
        vTransferred = 0;
        // The pipe's time-out is its policy; set again only when it changes.
        unsigned long& lPolicy = lTimeouts[(vEndpoint & 0x80) != 0 ? 1 : 0];
        if (lPolicy != vTimeoutMs) {
            unsigned long lTimeout = vTimeoutMs;
            if (!::WinUsb_SetPipePolicy(lWinusb, vEndpoint, PIPE_TRANSFER_TIMEOUT, sizeof lTimeout,
                                        &lTimeout)) {
                return fail("WinUsb_SetPipePolicy", ::GetLastError());
            }
            // Stored only after the call succeeds, so a failed change is tried again on the next
            // transfer.
            lPolicy = vTimeoutMs;
        }
        unsigned long lMoved = 0;
        const BOOL lDone =
            (vEndpoint & 0x80) != 0
                ? ::WinUsb_ReadPipe(lWinusb, vEndpoint, vData, static_cast<unsigned long>(vLength),
                                    &lMoved, nullptr)
                : ::WinUsb_WritePipe(lWinusb, vEndpoint, vData, static_cast<unsigned long>(vLength),
                                     &lMoved, nullptr);
        // Set before the outcome is examined, so the caller also gets the byte count WinUSB
        // reported for a failed transfer.
        vTransferred = static_cast<int>(lMoved);
        return lDone ? UsbResult::Ok
                     : fail((vEndpoint & 0x80) != 0 ? "WinUsb_ReadPipe" : "WinUsb_WritePipe",
                            ::GetLastError());
    }

    // Clears the stall and the data toggle, as a halt cleared by libusb does.
    UsbResult clearHalt(std::uint8_t vEndpoint) override {
        return ::WinUsb_ResetPipe(lWinusb, vEndpoint) ? UsbResult::Ok
                                                      : fail("WinUsb_ResetPipe", ::GetLastError());
    }

    // Can be called repeatedly or with nothing open, as each handle is tested and then reset. The
    // WinUSB handle goes first because it was built on the file handle.
    void closeDevice() override {
        if (lWinusb != nullptr) {
            ::WinUsb_Free(lWinusb);
            lWinusb = nullptr;
        }
        if (lFile != INVALID_HANDLE_VALUE) {
            ::CloseHandle(lFile);
            lFile = INVALID_HANDLE_VALUE;
        }
        // A newly opened device starts with WinUSB's own time-outs; a remembered value would make
        // bulkTransfer skip setting the policy on it.
        lTimeouts[0] = lTimeouts[1] = 0;
    }

    std::string errorText() const override { return lError; }

private:
    struct Found {
        UsbDeviceEntry entry;
        std::string path;    // what CreateFile opens
        std::string service; // the driver bound to the device ("WinUSB", "usbccgp", ...)
    };

    // The interface's path, ids, location and driver; false for one that is no USB device.
    static bool readInterface(HDEVINFO vSet, SP_DEVICE_INTERFACE_DATA& vInterface, Found& vDevice) {
        // The first call passes no buffer and is expected to fail; it serves only to learn the
        // size needed for the path.
        DWORD lSize = 0;
        ::SetupDiGetDeviceInterfaceDetailA(vSet, &vInterface, nullptr, 0, &lSize, nullptr);
        if (lSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            return false;
        }
        std::vector<char> lBuffer(lSize);
        auto* lDetail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(lBuffer.data());
        // cbSize is the size of the fixed structure, not of the whole buffer; SetupAPI rejects
        // other values.
        lDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA lInfo{};
        lInfo.cbSize = sizeof lInfo;
        if (!::SetupDiGetDeviceInterfaceDetailA(vSet, &vInterface, lDetail, lSize, nullptr,
                                                &lInfo) ||
            !readUsbIds(lDetail->DevicePath, vDevice.entry)) {
            return false;
        }
        vDevice.path = lDetail->DevicePath;
        vDevice.service = deviceProperty(vSet, lInfo, SPDRP_SERVICE);
        readUsbLocation(deviceProperty(vSet, lInfo, SPDRP_LOCATION_INFORMATION), vDevice.entry);
        return true;
    }

    // Takes the code as an argument, so it is read before building the text can disturb the last
    // error.
    UsbResult fail(const char* vCall, DWORD vCode) {
        lError = std::string(vCall) + ": " + windowsErrorText(vCode);
        return resultOf(vCode);
    }

    // Filled by listDevices and indexed by openDevice.
    std::vector<Found> lFound;
    HANDLE lFile = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE lWinusb = nullptr;
    // The time-out each pipe has, out and in; 0 (WinUSB's "none") until set.
    unsigned long lTimeouts[2] = {0, 0};
    // The latest failure's text; a later success does not clear it.
    std::string lError;
};

} // namespace

std::unique_ptr<UsbApi> makeWinusbApi() { return std::make_unique<WinusbApi>(); }

} // namespace Comm

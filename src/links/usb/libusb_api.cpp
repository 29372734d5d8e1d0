/*
 * Carries out USB calls through libusb and translates its numeric codes into UsbResult. One object
 * holds a context, a device list and at most one open handle. Listing comes first, as opening
 * takes an index into that list, and the transfer and interface calls work on the handle. Codes
 * returned as failures pass through one helper that also keeps libusb's text for errorText().
 */
#include "links/usb/libusb_api.h"

#include <libusb.h>

namespace Comm {
namespace {

// Codes without a case of their own become Other, among them LIBUSB_ERROR_NOT_FOUND and
// LIBUSB_ERROR_NOT_SUPPORTED.
UsbResult toResult(int vCode) {
    switch (vCode) {
    case LIBUSB_SUCCESS: return UsbResult::Ok;
    case LIBUSB_ERROR_TIMEOUT: return UsbResult::Timeout;
    case LIBUSB_ERROR_ACCESS: return UsbResult::Access;
    case LIBUSB_ERROR_NO_DEVICE: return UsbResult::NoDevice;
    case LIBUSB_ERROR_BUSY: return UsbResult::Busy;
    case LIBUSB_ERROR_OVERFLOW: return UsbResult::Overflow;
    case LIBUSB_ERROR_PIPE: return UsbResult::Pipe;
    case LIBUSB_ERROR_IO: return UsbResult::Io;
    default: return UsbResult::Other;
    }
}

class LibusbApi : public UsbApi {
public:
    // A constructor cannot return the code, so it is kept for listDevices() to report.
    LibusbApi() { lInitCode = libusb_init(&lContext); }

    // The order matters: the handle and the list belong to the context, so libusb_exit() comes
    // last. Freeing the list with 1 also drops the reference it holds on each device.
    ~LibusbApi() override {
        closeDevice();
        if (lList != nullptr) {
            libusb_free_device_list(lList, 1);
        }
        if (lContext != nullptr) {
            libusb_exit(lContext);
        }
    }

    LibusbApi(const LibusbApi&) = delete;
    LibusbApi& operator=(const LibusbApi&) = delete;

    UsbResult listDevices(std::vector<UsbDeviceEntry>& vDevices) override {
        if (lInitCode != LIBUSB_SUCCESS) {
            return record(lInitCode);
        }
        const ssize_t lCount = libusb_get_device_list(lContext, &lList);
        // A negative count is an error code, and there is no list to free.
        if (lCount < 0) {
            lList = nullptr;
            return record(static_cast<int>(lCount));
        }
        lCountListed = static_cast<std::size_t>(lCount);
        vDevices.clear();
        for (std::size_t lIndex = 0; lIndex < lCountListed; ++lIndex) {
            libusb_device_descriptor lDescriptor{};
            UsbDeviceEntry lEntry;
            lEntry.bus = libusb_get_bus_number(lList[lIndex]);
            lEntry.address = libusb_get_device_address(lList[lIndex]);
            // A device whose descriptor cannot be read stays in the result with ids of 0, because
            // positions in vDevices must match those in lList for openDevice().
            if (libusb_get_device_descriptor(lList[lIndex], &lDescriptor) == LIBUSB_SUCCESS) {
                lEntry.vendorId = lDescriptor.idVendor;
                lEntry.productId = lDescriptor.idProduct;
            }
            vDevices.push_back(lEntry);
        }
        return UsbResult::Ok;
    }

    UsbResult openDevice(std::size_t vIndex) override {
        closeDevice();
        // Also catches an open before any listing, when lCountListed is still 0.
        if (vIndex >= lCountListed) {
            return record(LIBUSB_ERROR_NOT_FOUND);
        }
        return record(libusb_open(lList[vIndex], &lHandle));
    }

    UsbResult readSerialNumber(std::string& vSerial) override {
        libusb_device_descriptor lDescriptor{};
        const int lCode = libusb_get_device_descriptor(libusb_get_device(lHandle), &lDescriptor);
        if (lCode != LIBUSB_SUCCESS) {
            return record(lCode);
        }
        unsigned char lText[64] = {};
        const int lLength = libusb_get_string_descriptor_ascii(lHandle, lDescriptor.iSerialNumber,
                                                               lText, sizeof lText - 1);
        if (lLength < 0) {
            return record(lLength);
        }
        vSerial.assign(reinterpret_cast<const char*>(lText), static_cast<std::size_t>(lLength));
        return UsbResult::Ok;
    }

    UsbResult kernelDriverActive(int vInterface, bool& vActive) override {
        const int lCode = libusb_kernel_driver_active(lHandle, vInterface);
        // libusb answers 1 for an active driver, 0 for none and a negative code on error, so
        // vActive is false after a failure.
        vActive = lCode == 1;
        return lCode >= 0 ? UsbResult::Ok : record(lCode);
    }

    UsbResult detachKernelDriver(int vInterface) override {
        return record(libusb_detach_kernel_driver(lHandle, vInterface));
    }

    UsbResult claimInterface(int vInterface) override {
        return record(libusb_claim_interface(lHandle, vInterface));
    }

    UsbResult releaseInterface(int vInterface) override {
        return record(libusb_release_interface(lHandle, vInterface));
    }

    UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                           int& vTransferred, unsigned int vTimeoutMs) override {
        vTransferred = 0;
        return record(
            libusb_bulk_transfer(lHandle, vEndpoint, vData, vLength, &vTransferred, vTimeoutMs));
    }

    UsbResult clearHalt(std::uint8_t vEndpoint) override {
        return record(libusb_clear_halt(lHandle, vEndpoint));
    }

    void closeDevice() override {
        if (lHandle != nullptr) {
            libusb_close(lHandle);
            // Cleared so that a second close, such as the destructor's, does nothing.
            lHandle = nullptr;
        }
    }

    std::string errorText() const override { return lError; }

private:
    // Success leaves the old text in place, so errorText() means something only right after a
    // failure.
    UsbResult record(int vCode) {
        if (vCode != LIBUSB_SUCCESS) {
            lError = libusb_strerror(vCode);
        }
        return toResult(vCode);
    }

    libusb_context* lContext = nullptr;
    int lInitCode = LIBUSB_SUCCESS;
    libusb_device** lList = nullptr;
    std::size_t lCountListed = 0;
    libusb_device_handle* lHandle = nullptr;
    std::string lError;
};

} // namespace

std::unique_ptr<UsbApi> makeLibusbApi() { return std::make_unique<LibusbApi>(); }

} // namespace Comm

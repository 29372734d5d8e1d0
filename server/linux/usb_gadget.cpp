#include "usb_gadget.h"

#include "brick_descriptors.h"
#include "system_io.h"
#include "unique_fd.h"

#include <ostrel/system_error.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Serve {
namespace {

void appendBytes(std::vector<std::uint8_t>& vTo, const std::uint8_t* vBytes, std::size_t vSize) {
    vTo.insert(vTo.end(), vBytes, vBytes + vSize);
}

template <typename Bytes> void append(std::vector<std::uint8_t>& vTo, const Bytes& vBytes) {
    appendBytes(vTo, vBytes.data(), vBytes.size());
}

void appendTag(std::vector<std::uint8_t>& vTo, std::uint32_t vTag) {
    appendBytes(vTo, reinterpret_cast<const std::uint8_t*>(&vTag), sizeof vTag);
}

// Where GadgetFS is mounted; empty when it is not.
std::string gadgetFsMount() {
    std::ifstream lMounts("/proc/mounts");
    std::string lDevice;
    std::string lPath;
    std::string lType;
    std::string lRest;
    while (lMounts >> lDevice >> lPath >> lType && std::getline(lMounts, lRest)) {
        if (lType == "gadgetfs") {
            return lPath;
        }
    }
    return "";
}

bool kernelHasGadgetFs() {
    std::ifstream lFileSystems("/proc/filesystems");
    std::string lLine;
    while (std::getline(lFileSystems, lLine)) {
        if (lLine.size() >= 8 && lLine.compare(lLine.size() - 8, 8, "gadgetfs") == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> directoryEntries(const std::string& vPath) {
    std::vector<std::string> lNames;
    DIR* lDir = ::opendir(vPath.c_str());
    if (lDir == nullptr) {
        return lNames;
    }
    while (const dirent* lEntry = ::readdir(lDir)) {
        if (lEntry->d_name[0] != '.') {
            lNames.emplace_back(lEntry->d_name);
        }
    }
    ::closedir(lDir);
    std::sort(lNames.begin(), lNames.end());
    return lNames;
}

std::string joined(const std::vector<std::string>& vNames) {
    std::string lText;
    for (const std::string& lName : vNames) {
        lText += (lText.empty() ? "" : ", ") + lName;
    }
    return lText;
}

constexpr const char* kLoadHint =
    "as root: modprobe dummy_hcd is_high_speed=0 (a virtual controller, where there is no real "
    "one), modprobe gadgetfs, then mkdir -p /dev/gadget && mount -t gadgetfs gadgetfs /dev/gadget";

// The controller's file in the GadgetFS mount, or why the brick cannot be plugged in.
std::string findController(const std::string& vWanted, std::string& vPath) {
    const std::string lMount = gadgetFsMount();
    if (lMount.empty()) {
        if (!kernelHasGadgetFs()) {
            return std::string("the kernel has no GadgetFS loaded; ") + kLoadHint;
        }
        if (directoryEntries("/sys/class/udc").empty()) {
            return "there is no USB device controller; load one's driver (as root: modprobe "
                   "dummy_hcd is_high_speed=0 for a virtual one)";
        }
        return "GadgetFS is not mounted; as root: mkdir -p /dev/gadget && mount -t gadgetfs "
               "gadgetfs /dev/gadget";
    }
    std::vector<std::string> lControllers;
    for (const std::string& lName : directoryEntries(lMount)) {
        if (lName.compare(0, 2, "ep") != 0) {
            lControllers.push_back(lName);
        }
    }
    if (lControllers.empty()) {
        return "GadgetFS at " + lMount + " serves no USB device controller; load one's driver " +
               "and mount it again (" + kLoadHint + ")";
    }
    const std::string lName = vWanted.empty() ? lControllers.front() : vWanted;
    if (std::find(lControllers.begin(), lControllers.end(), lName) == lControllers.end()) {
        return "GadgetFS at " + lMount + " serves the USB device controller " +
               joined(lControllers) + ", not " + vWanted;
    }
    vPath = lMount + "/" + lName;
    return "";
}

// The GadgetFS file of the first endpoint of `vNames` the controller has (ep1out-bulk on
// dummy_hcd); empty when it has none of them.
std::string endpointFile(const std::string& vMount, const std::vector<std::string>& vNames) {
    const std::vector<std::string> lPresent = directoryEntries(vMount);
    for (const std::string& lName : vNames) {
        if (std::find(lPresent.begin(), lPresent.end(), lName) != lPresent.end()) {
            return vMount + "/" + lName;
        }
    }
    return "";
}

// A transfer under way on an endpoint file is ended only by a signal: this one, caught by a
// handler that does nothing and does not restart the call. Unused otherwise: by default the
// system drops it.
constexpr int kWakeSignal = SIGURG;

extern "C" void ignoreWake(int) {}

bool catchWakeSignal() {
    struct sigaction lAction {};
    lAction.sa_handler = ignoreWake;
    sigemptyset(&lAction.sa_mask);
    return ::sigaction(kWakeSignal, &lAction, nullptr) == 0;
}

} // namespace

/// One plugged-in brick: the controller's ep0 file and the threads that answer the host.
class UsbGadget::Device {
public:
    Device(Sim::TelegramHandler& vBrick, const std::string& vSerial, std::string vControllerPath)
        : lBrick(vBrick), lSerial(stringDescriptor(vSerial)), lPath(std::move(vControllerPath)),
          lMount(lPath.substr(0, lPath.rfind('/'))) {}
    ~Device() { close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string open();
    std::string name() const { return lPath.substr(lPath.rfind('/') + 1); }
    void close();

private:
    void control();
    bool answer(const usb_ctrlrequest& vSetup);
    bool configure();
    void stall(const usb_ctrlrequest& vSetup);
    void acknowledge();
    void sendControl(const std::uint8_t* vBytes, std::size_t vSize, std::uint16_t vAsked);
    void serveTelegrams();
    void stopTelegrams();

    Sim::TelegramHandler& lBrick;
    std::vector<std::uint8_t> lSerial;
    std::string lPath;
    std::string lMount;
    UniqueFd lControl;
    UniqueFd lWakeRead;
    UniqueFd lWakeWrite;
    std::thread lControlThread;
    UniqueFd lOut;
    UniqueFd lIn;
    std::thread lTelegramThread;
    std::atomic<bool> lServing{false};
    std::atomic<bool> lStopping{false};
    std::mutex lEndMutex;
    std::condition_variable lEnded;
    // Kept across reconnections, as the brick keeps its buffer.
    Sim::ReceiveBuffer lBuffer{Sim::Channel::Usb, {}};
};

std::string UsbGadget::Device::open() {
    lControl = UniqueFd(::open(lPath.c_str(), O_RDWR | O_CLOEXEC));
    if (!lControl.valid()) {
        const int lError = errno;
        if (lError == EACCES || lError == EPERM) {
            return "cannot open " + lPath + ": only root may use GadgetFS";
        }
        if (lError == EBUSY) {
            return "the USB device controller " + name() + " already serves another gadget";
        }
        return "cannot open " + lPath + ": " + Comm::errnoText(lError);
    }
    std::vector<std::uint8_t> lDescriptors;
    appendTag(lDescriptors, 0);
    append(lDescriptors, brickConfiguration(kFullSpeedPacket));
    append(lDescriptors, brickConfiguration(kHighSpeedPacket));
    append(lDescriptors, brickDeviceDescriptor());
    if (::write(lControl.get(), lDescriptors.data(), lDescriptors.size()) < 0) {
        const int lError = errno;
        lControl.reset();
        return "the USB device controller " + name() +
               " does not take the brick's descriptors: " + Comm::errnoText(lError);
    }
    if (!catchWakeSignal()) {
        lControl.reset();
        return "cannot catch the signal that ends a transfer: " + Comm::errnoText(errno);
    }
    if (!makeWakePair(lWakeRead, lWakeWrite)) {
        lControl.reset();
        return "cannot create a wake-up socket pair: " + errorText(lastError());
    }
    lControlThread = std::thread([this] { control(); });
    return "";
}

void UsbGadget::Device::close() {
    if (lControlThread.joinable()) {
        sendWake(lWakeWrite.get());
        lControlThread.join();
    }
    // GadgetFS takes the controller back only once no transfer is under way on its endpoints.
    lStopping = true;
    if (lTelegramThread.joinable()) {
        std::unique_lock<std::mutex> lLock(lEndMutex);
        // Until it has ended: a signal that comes between two transfers wakes nothing.
        while (lServing) {
            ::pthread_kill(lTelegramThread.native_handle(), kWakeSignal);
            lEnded.wait_for(lLock, std::chrono::milliseconds(10));
        }
    }
    stopTelegrams();
    // Closing ep0 unplugs the brick.
    lControl.reset();
}

void UsbGadget::Device::control() {
    std::array<pollfd, 2> lFds{};
    lFds[0] = {lControl.get(), POLLIN, 0};
    lFds[1] = {lWakeRead.get(), POLLIN, 0};
    for (;;) {
        if (::poll(lFds.data(), lFds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (lFds[1].revents != 0) {
            return;
        }
        std::array<usb_gadgetfs_event, 4> lEvents{};
        const ssize_t lRead = ::read(lControl.get(), lEvents.data(), sizeof lEvents);
        if (lRead < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        const std::size_t lCount = static_cast<std::size_t>(lRead) / sizeof(usb_gadgetfs_event);
        // Requests need an answer. A disconnection (a reset of the bus, as a host's USB library
        // asks for before it configures the brick) ends the transfers under way with an error,
        // and the serving thread with them: its endpoints are let go at once, so that the next
        // configuration opens them afresh.
        for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
            const usb_gadgetfs_event& lEvent = lEvents[lIndex];
            if (lEvent.type == GADGETFS_SETUP && !answer(lEvent.u.setup)) {
                stall(lEvent.u.setup);
            } else if (lEvent.type == GADGETFS_DISCONNECT) {
                stopTelegrams();
            }
        }
    }
}

// Answers the requests GadgetFS leaves to the gadget (it gives the device and configuration
// descriptors itself); false for one the brick stalls.
bool UsbGadget::Device::answer(const usb_ctrlrequest& vSetup) {
    const std::uint16_t lValue = vSetup.wValue;
    const std::uint16_t lAsked = vSetup.wLength;
    if (vSetup.bRequestType == USB_DIR_IN && vSetup.bRequest == USB_REQ_GET_DESCRIPTOR &&
        (lValue >> 8) == USB_DT_STRING) {
        const std::uint8_t lIndex = lValue & 0xFF;
        if (lIndex == 0) {
            const std::array<std::uint8_t, 4> lLanguages = brickLanguages();
            sendControl(lLanguages.data(), lLanguages.size(), lAsked);
            return true;
        }
        if (lIndex == kBrickSerialIndex) {
            sendControl(lSerial.data(), lSerial.size(), lAsked);
            return true;
        }
        return false;
    }
    if (vSetup.bRequestType == USB_DIR_OUT && vSetup.bRequest == USB_REQ_SET_CONFIGURATION) {
        if (lValue == 1 && !configure()) {
            return false;
        }
        // Unconfigured, the host sends nothing to the endpoints: they may stay as they are.
        acknowledge();
        return true;
    }
    const std::uint8_t lToInterface = USB_RECIP_INTERFACE;
    if (vSetup.bRequestType == (USB_DIR_IN | lToInterface) &&
        vSetup.bRequest == USB_REQ_GET_INTERFACE && vSetup.wIndex == 0) {
        const std::uint8_t lSetting = 0;
        sendControl(&lSetting, 1, lAsked);
        return true;
    }
    if (vSetup.bRequestType == lToInterface && vSetup.bRequest == USB_REQ_SET_INTERFACE &&
        vSetup.wIndex == 0 && lValue == 0) {
        // The one setting there is: nothing changes (see configure() on clearing halts).
        acknowledge();
        return true;
    }
    return false;
}

// Enables the bulk endpoints and starts serving telegrams on them; false when the controller
// has none that fit.
bool UsbGadget::Device::configure() {
    // Configured again (a host's USB library sets the configuration it already has): the
    // endpoints stay as they are. Clearing their halt here would wait for the transfer the
    // serving thread has under way, which holds the endpoint, while the host waits for this
    // request's answer.
    if (lServing) {
        return true;
    }
    stopTelegrams();
    const std::string lOutPath = endpointFile(lMount, {"ep1out-bulk", "ep1out", "ep1-bulk", "ep1"});
    const std::string lInPath = endpointFile(lMount, {"ep2in-bulk", "ep2in", "ep2-bulk", "ep2"});
    if (lOutPath.empty() || lInPath.empty()) {
        return false;
    }
    lOut = UniqueFd(::open(lOutPath.c_str(), O_RDWR | O_CLOEXEC));
    lIn = UniqueFd(::open(lInPath.c_str(), O_RDWR | O_CLOEXEC));
    for (const auto& lEnd : {std::make_pair(lOut.get(), kBrickOutEndpoint),
                             std::make_pair(lIn.get(), kBrickInEndpoint)}) {
        std::vector<std::uint8_t> lConfig;
        appendTag(lConfig, 1);
        append(lConfig, brickEndpoint(lEnd.second, kFullSpeedPacket));
        append(lConfig, brickEndpoint(lEnd.second, kHighSpeedPacket));
        if (lEnd.first < 0 || ::write(lEnd.first, lConfig.data(), lConfig.size()) < 0) {
            lOut.reset();
            lIn.reset();
            return false;
        }
    }
    lServing = true;
    lTelegramThread = std::thread([this] { serveTelegrams(); });
    return true;
}

// A stage in the direction the request does not go stalls it.
void UsbGadget::Device::stall(const usb_ctrlrequest& vSetup) {
    std::uint8_t lNothing = 0;
    if ((vSetup.bRequestType & USB_DIR_IN) != 0) {
        (void)!::read(lControl.get(), &lNothing, 0);
    } else {
        (void)!::write(lControl.get(), &lNothing, 0);
    }
}

void UsbGadget::Device::acknowledge() {
    std::uint8_t lNothing = 0;
    (void)!::read(lControl.get(), &lNothing, 0);
}

void UsbGadget::Device::sendControl(const std::uint8_t* vBytes, std::size_t vSize,
                                    std::uint16_t vAsked) {
    (void)!::write(lControl.get(), vBytes, std::min<std::size_t>(vSize, vAsked));
}

// One bulk transfer in is one telegram; its reply goes out as one transfer.
void UsbGadget::Device::serveTelegrams() {
    std::array<std::uint8_t, Comm::kUsbTelegramSize> lTelegram{};
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lReply{};
    while (!lStopping) {
        // Exactly one packet: a transfer of 64 bytes ends when the buffer is full.
        const ssize_t lRead = ::read(lOut.get(), lTelegram.data(), lTelegram.size());
        if (lStopping || (lRead < 0 && errno != EINTR)) {
            break;
        }
        if (lRead < 0) {
            continue;
        }
        if (lRead == 0) {
            continue;
        }
        const std::size_t lLength = lBrick.handleTelegram(
            lBuffer, lTelegram.data(), static_cast<std::size_t>(lRead), lReply.data());
        if (lLength > 0 && ::write(lIn.get(), lReply.data(), lLength) < 0 && errno != EINTR) {
            break;
        }
    }
    std::lock_guard<std::mutex> lLock(lEndMutex);
    lServing = false;
    lEnded.notify_all();
}

void UsbGadget::Device::stopTelegrams() {
    if (lTelegramThread.joinable()) {
        lTelegramThread.join();
    }
    lServing = false;
    lOut.reset();
    lIn.reset();
}

UsbGadget::UsbGadget(Sim::TelegramHandler& vBrick, std::string vSerial)
    : lBrick(vBrick), lSerial(std::move(vSerial)) {}

UsbGadget::~UsbGadget() { close(); }

std::string UsbGadget::open(const std::string& vController) {
    close();
    std::string lPath;
    const std::string lMissing = findController(vController, lPath);
    if (!lMissing.empty()) {
        return lMissing;
    }
    auto lPlugged = std::make_unique<Device>(lBrick, lSerial, lPath);
    const std::string lWhy = lPlugged->open();
    if (lWhy.empty()) {
        lDevice = std::move(lPlugged);
    }
    return lWhy;
}

std::string UsbGadget::controller() const { return lDevice ? lDevice->name() : ""; }

void UsbGadget::close() { lDevice.reset(); }

} // namespace Serve

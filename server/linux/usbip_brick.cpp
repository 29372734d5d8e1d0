#include "usbip_brick.h"

#include "brick_descriptors.h"
#include "unique_fd.h"

#include <ostrel/system_error.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <linux/usb/ch9.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Serve {
namespace {

// USB/IP's messages between the virtual host controller and a device (its kernel's usbip.h).
constexpr std::uint32_t kCommandSubmit = 1;
constexpr std::uint32_t kCommandUnlink = 2;
constexpr std::uint32_t kReturnSubmit = 3;
constexpr std::uint32_t kReturnUnlink = 4;
constexpr std::uint32_t kDirectionIn = 1;
constexpr std::size_t kHeaderSize = 48;
constexpr int kFullSpeed = 2;
// The controller's free ports say 4 (VDEV_ST_NULL).
constexpr int kPortFree = 4;
constexpr const char* kController = "/sys/devices/platform/vhci_hcd.0/";

std::uint32_t big32(const std::uint8_t* vBytes) {
    std::uint32_t lValue = 0;
    std::memcpy(&lValue, vBytes, 4);
    return ntohl(lValue);
}

void putBig32(std::uint8_t* vBytes, std::uint32_t vValue) {
    const std::uint32_t lValue = htonl(vValue);
    std::memcpy(vBytes, &lValue, 4);
}

bool readAll(int vFd, std::uint8_t* vBytes, std::size_t vLength) {
    while (vLength > 0) {
        const ssize_t lRead = ::read(vFd, vBytes, vLength);
        if (lRead < 0 && errno == EINTR) {
            continue;
        }
        if (lRead <= 0) {
            return false;
        }
        vBytes += lRead;
        vLength -= static_cast<std::size_t>(lRead);
    }
    return true;
}

bool writeAll(int vFd, const std::uint8_t* vBytes, std::size_t vLength) {
    while (vLength > 0) {
        const ssize_t lWritten = ::send(vFd, vBytes, vLength, MSG_NOSIGNAL);
        if (lWritten < 0 && errno == EINTR) {
            continue;
        }
        if (lWritten <= 0) {
            return false;
        }
        vBytes += lWritten;
        vLength -= static_cast<std::size_t>(lWritten);
    }
    return true;
}

// A free high-speed-hub port of the controller (full-speed devices go there), or why none.
int freePort(std::string& vWhy) {
    std::ifstream lStatus(std::string(kController) + "status");
    if (!lStatus) {
        vWhy = "the kernel has no USB/IP host controller; as root: modprobe vhci-hcd";
        return -1;
    }
    std::string lLine;
    std::getline(lStatus, lLine);
    while (std::getline(lStatus, lLine)) {
        std::istringstream lFields(lLine);
        std::string lHub;
        int lPort = -1;
        int lState = -1;
        if (lFields >> lHub >> lPort >> lState && lHub == "hs" && lState == kPortFree) {
            return lPort;
        }
    }
    vWhy = "every port of the USB/IP host controller is taken";
    return -1;
}

} // namespace

/// The device's end of the USB/IP connection: control requests answered from the brick's
/// descriptors, each bulk OUT transfer a telegram, each reply kept for the next bulk IN.
class UsbipBrick::Session {
public:
    Session(Sim::TelegramHandler& vBrick, const std::string& vSerial, UniqueFd vSocket)
        : lBrick(vBrick), lSerial(stringDescriptor(vSerial)), lSocket(std::move(vSocket)) {
        lThread = std::thread([this] { serve(); });
    }
    ~Session() {
        // The kernel sees the connection end and unplugs the brick.
        ::shutdown(lSocket.get(), SHUT_RDWR);
        lThread.join();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    struct Waiting {
        std::uint32_t seqnum;
        std::uint32_t length;
    };

    void serve();
    bool submit(const std::uint8_t* vHeader);
    bool control(std::uint32_t vSeqnum, const std::uint8_t* vSetup, std::uint32_t vLength);
    bool deliverReplies();
    bool answer(std::uint32_t vSeqnum, int vStatus, const std::uint8_t* vData,
                std::uint32_t vLength);

    Sim::TelegramHandler& lBrick;
    std::vector<std::uint8_t> lSerial;
    UniqueFd lSocket;
    std::thread lThread;
    std::deque<Waiting> lReads;
    std::deque<std::vector<std::uint8_t>> lReplies;
    Sim::ReceiveBuffer lBuffer{Sim::Channel::Usb, {}};
};

void UsbipBrick::Session::serve() {
    std::array<std::uint8_t, kHeaderSize> lHeader{};
    while (readAll(lSocket.get(), lHeader.data(), lHeader.size())) {
        const std::uint32_t lCommand = big32(lHeader.data());
        if (lCommand == kCommandSubmit) {
            if (!submit(lHeader.data())) {
                return;
            }
        } else if (lCommand == kCommandUnlink) {
            // Only a bulk IN waits here: a read that timed out on the host.
            const std::uint32_t lTarget = big32(lHeader.data() + 20);
            const auto lAt = std::find_if(lReads.begin(), lReads.end(),
                                          [&](const Waiting& v) { return v.seqnum == lTarget; });
            const bool lFound = lAt != lReads.end();
            if (lFound) {
                lReads.erase(lAt);
            }
            std::array<std::uint8_t, kHeaderSize> lReturn{};
            putBig32(lReturn.data(), kReturnUnlink);
            putBig32(lReturn.data() + 4, big32(lHeader.data() + 4));
            putBig32(lReturn.data() + 20, static_cast<std::uint32_t>(lFound ? -ECONNRESET : 0));
            if (!writeAll(lSocket.get(), lReturn.data(), lReturn.size())) {
                return;
            }
        } else {
            return;
        }
    }
}

bool UsbipBrick::Session::submit(const std::uint8_t* vHeader) {
    const std::uint32_t lSeqnum = big32(vHeader + 4);
    const bool lIn = big32(vHeader + 12) == kDirectionIn;
    const std::uint32_t lEndpoint = big32(vHeader + 16);
    const std::uint32_t lLength = big32(vHeader + 24);
    std::vector<std::uint8_t> lData;
    if (!lIn && lLength > 0) {
        if (lLength > 4096) {
            return false;
        }
        lData.resize(lLength);
        if (!readAll(lSocket.get(), lData.data(), lData.size())) {
            return false;
        }
    }
    if (lEndpoint == 0) {
        return control(lSeqnum, vHeader + 40, lLength);
    }
    if (lIn && lEndpoint == (kBrickInEndpoint & 0x0F)) {
        lReads.push_back({lSeqnum, lLength});
        return deliverReplies();
    }
    if (!lIn && lEndpoint == kBrickOutEndpoint) {
        // One transfer is one telegram; one longer than a packet is none the brick takes.
        if (!lData.empty() && lData.size() <= kFullSpeedPacket) {
            std::array<std::uint8_t, Comm::kMaxTelegramSize> lReply{};
            const std::size_t lReplyLength =
                lBrick.handleTelegram(lBuffer, lData.data(), lData.size(), lReply.data());
            if (lReplyLength > 0) {
                lReplies.emplace_back(lReply.begin(),
                                      lReply.begin() + static_cast<std::ptrdiff_t>(lReplyLength));
            }
        }
        return answer(lSeqnum, 0, nullptr, lLength) && deliverReplies();
    }
    return answer(lSeqnum, -EPIPE, nullptr, 0);
}

bool UsbipBrick::Session::deliverReplies() {
    while (!lReads.empty() && !lReplies.empty()) {
        const Waiting lRead = lReads.front();
        lReads.pop_front();
        const std::vector<std::uint8_t> lReply = std::move(lReplies.front());
        lReplies.pop_front();
        const auto lLength = std::min<std::uint32_t>(lRead.length, lReply.size());
        if (!answer(lRead.seqnum, 0, lReply.data(), lLength)) {
            return false;
        }
    }
    return true;
}

// The standard requests a host makes of the brick; any other is stalled, as the brick does.
bool UsbipBrick::Session::control(std::uint32_t vSeqnum, const std::uint8_t* vSetup,
                                  std::uint32_t vLength) {
    const std::uint8_t lType = vSetup[0];
    const std::uint8_t lRequest = vSetup[1];
    const auto lValue = static_cast<std::uint16_t>(vSetup[2] | (vSetup[3] << 8));
    std::vector<std::uint8_t> lData;
    bool lKnown = true;
    if (lType == USB_DIR_IN && lRequest == USB_REQ_GET_DESCRIPTOR) {
        const std::uint8_t lIndex = lValue & 0xFF;
        switch (lValue >> 8) {
        case USB_DT_DEVICE: {
            const auto lDevice = brickDeviceDescriptor();
            lData.assign(lDevice.begin(), lDevice.end());
            break;
        }
        case USB_DT_CONFIG: {
            const auto lConfiguration = brickConfiguration(kFullSpeedPacket);
            lData.assign(lConfiguration.begin(), lConfiguration.end());
            break;
        }
        case USB_DT_STRING:
            if (lIndex == 0) {
                const auto lLanguages = brickLanguages();
                lData.assign(lLanguages.begin(), lLanguages.end());
            } else if (lIndex == kBrickSerialIndex) {
                lData = lSerial;
            } else {
                lKnown = false;
            }
            break;
        default: lKnown = false;
        }
    } else if (lType == USB_DIR_IN && lRequest == USB_REQ_GET_STATUS) {
        lData = {1, 0}; // self-powered
    } else if (lType == USB_DIR_IN && lRequest == USB_REQ_GET_CONFIGURATION) {
        lData = {1};
    } else if ((lType & USB_DIR_IN) == 0 &&
               (lRequest == USB_REQ_SET_CONFIGURATION || lRequest == USB_REQ_SET_INTERFACE ||
                lRequest == USB_REQ_CLEAR_FEATURE)) {
        lData.clear();
    } else {
        lKnown = false;
    }
    if (!lKnown) {
        return answer(vSeqnum, -EPIPE, nullptr, 0);
    }
    const auto lLength = std::min<std::uint32_t>(vLength, lData.size());
    return answer(vSeqnum, 0, lData.data(), lLength);
}

// RET_SUBMIT; for a transfer in, its data follows.
bool UsbipBrick::Session::answer(std::uint32_t vSeqnum, int vStatus, const std::uint8_t* vData,
                                 std::uint32_t vLength) {
    std::array<std::uint8_t, kHeaderSize> lReturn{};
    putBig32(lReturn.data(), kReturnSubmit);
    putBig32(lReturn.data() + 4, vSeqnum);
    putBig32(lReturn.data() + 20, static_cast<std::uint32_t>(vStatus));
    putBig32(lReturn.data() + 24, vStatus == 0 ? vLength : 0);
    if (!writeAll(lSocket.get(), lReturn.data(), lReturn.size())) {
        return false;
    }
    return vData == nullptr || vLength == 0 || writeAll(lSocket.get(), vData, vLength);
}

UsbipBrick::UsbipBrick(Sim::TelegramHandler& vBrick, std::string vSerial)
    : lBrick(vBrick), lSerial(std::move(vSerial)) {}

UsbipBrick::~UsbipBrick() { close(); }

std::string UsbipBrick::open() {
    close();
    std::string lWhy;
    const int lFree = freePort(lWhy);
    if (lFree < 0) {
        return lWhy;
    }
    int lPair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, lPair) != 0) {
        return "cannot create a socket pair: " + Comm::errnoText(errno);
    }
    UniqueFd lOurs(lPair[0]);
    const UniqueFd lKernels(lPair[1]);
    std::ofstream lAttach(std::string(kController) + "attach");
    // The kernel takes the socket from this process by its number, and keeps it.
    lAttach << lFree << ' ' << lKernels.get() << ' ' << ((lFree + 1) << 16 | 1) << ' '
            << kFullSpeed;
    lAttach.close();
    if (!lAttach) {
        return ::geteuid() != 0
                   ? "only root may attach a brick to USB/IP's host controller"
                   : "the USB/IP host controller refused port " + std::to_string(lFree);
    }
    lSession = std::make_unique<Session>(lBrick, lSerial, std::move(lOurs));
    lPort = lFree;
    return "";
}

void UsbipBrick::close() {
    lSession.reset();
    lPort = -1;
}

} // namespace Serve

#include "links/serial/serial_link.h"

#include <ostrel/system_error.h>

#include "links/bluetooth/bluetooth_link.h"
#include "links/stream/fd_stream_link.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#ifdef OSTREL_HAVE_BLUETOOTH
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#endif

namespace Comm {
namespace {

// Serial devices mostly carry Bluetooth, where each change of direction costs about 30 ms.
constexpr std::chrono::milliseconds kSerialReplyTimeout{1000};
// The terminal's read timer: a blocking read of nothing ends after it (a tenth of a second is
// its unit).
constexpr std::chrono::milliseconds kReadTimer{100};
// How often the rfcomm connection's state is asked while it comes up.
constexpr std::chrono::milliseconds kRfcommPollInterval{20};

LinkOpening refuse(int vFd, OutcomeCode vCode, std::string vMessage) {
    ::close(vFd);
    return LinkOpening::failed(vCode, std::move(vMessage));
}

std::string inUseText(const std::string& vPath) { return vPath + " is in use by another program"; }

// Every flag that could add, drop or alter a byte, or hold the stream back, is cleared:
// cfmakeraw leaves flow control, stop bits and parity checking as the last program set them.
void makeRaw(termios& vSettings) {
    ::cfmakeraw(&vSettings);
    vSettings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR |
                                                PARMRK | IGNBRK | BRKINT | IMAXBEL);
    vSettings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    vSettings.c_cflag |= CS8 | CLOCAL | CREAD;
    // A blocking read waits for the first byte at most VTIME tenths of a second. With VTIME 0
    // an empty tty would read as end of file, which is how a hang-up must read; with a timer a
    // non-blocking read of an empty tty says "try again" instead.
    vSettings.c_cc[VMIN] = 0;
    vSettings.c_cc[VTIME] = static_cast<cc_t>(kReadTimer.count() / 100);
}

// A second, blocking descriptor of the device, on which the link waits for a reply in the
// read itself, bounded by the terminal's timer: the same two system calls an exchange as a
// program that blocks in read() without a bound. -1 when the device cannot be opened again.
int openTimedReader(const std::string& vPath) {
    const int lFd = ::open(vPath.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (lFd < 0) {
        return -1;
    }
    const int lFlags = ::fcntl(lFd, F_GETFL, 0);
    if (lFlags < 0 || ::fcntl(lFd, F_SETFL, lFlags & ~O_NONBLOCK) != 0) {
        ::close(lFd);
        return -1;
    }
    return lFd;
}

// Opening an rfcomm device without blocking only starts the connection; a request written
// before it stands would wait in the kernel while the reply time-out runs out.
bool awaitRfcomm(int vFd, const RfcommStateQuery& vQuery, std::chrono::milliseconds vTimeout) {
    const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
    for (;;) {
        switch (vQuery(vFd)) {
        case RfcommState::NotRfcomm:
        case RfcommState::Connected: return true;
        case RfcommState::Down: return false;
        case RfcommState::Connecting: break;
        }
        if (std::chrono::steady_clock::now() >= lDeadline) {
            return false;
        }
        std::this_thread::sleep_for(kRfcommPollInterval);
    }
}

} // namespace

RfcommState queryRfcommState(int vFd) {
#ifdef OSTREL_HAVE_BLUETOOTH
    // The kernel's rfcomm terminals all have this major number; the minor is the device's id.
    constexpr unsigned int kRfcommMajor = 216;
    struct stat lStatus {};
    if (::fstat(vFd, &lStatus) != 0 || !S_ISCHR(lStatus.st_mode) ||
        major(lStatus.st_rdev) != kRfcommMajor) {
        return RfcommState::NotRfcomm;
    }
    rfcomm_dev_info lInfo{};
    lInfo.id = static_cast<std::int16_t>(minor(lStatus.st_rdev));
    if (::ioctl(vFd, RFCOMMGETDEVINFO, &lInfo) != 0) {
        return RfcommState::NotRfcomm;
    }
    switch (lInfo.state) {
    case BT_CONNECTED: return RfcommState::Connected;
    case BT_OPEN:
    case BT_CONNECT:
    case BT_CONNECT2:
    case BT_CONFIG: return RfcommState::Connecting;
    default: return RfcommState::Down;
    }
#else
    (void)vFd;
    return RfcommState::NotRfcomm;
#endif
}

LinkOpening openSerialLink(const SerialTarget& vTarget) {
    return openSerialLink(vTarget, queryRfcommState, kBluetoothConnectTimeout);
}

LinkOpening openSerialLink(const SerialTarget& vTarget, const RfcommStateQuery& vQuery,
                           std::chrono::milliseconds vConnectTimeout) {
    const std::string lPath = shownInMessage(vTarget.path);
    // Non-blocking, so that opening waits for no carrier.
    const int lFd = ::open(vTarget.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (lFd < 0) {
        const int lErrno = errno;
        if (lErrno == ENOENT) {
            return LinkOpening::failed(OutcomeCode::NotFound, "no device " + lPath);
        }
        if (lErrno == EBUSY) {
            return LinkOpening::failed(OutcomeCode::OpenFailed, inUseText(lPath));
        }
        if (lErrno == EACCES || lErrno == EPERM) {
            // Group membership is the cure only for a device file; any other file is not ours.
            struct stat lFile {};
            const bool lDevice =
                ::stat(vTarget.path.c_str(), &lFile) == 0 && S_ISCHR(lFile.st_mode);
            return LinkOpening::failed(
                OutcomeCode::PermissionDenied,
                "permission denied opening " + lPath +
                    (lDevice ? ": join the group that owns it (often dialout)" : ""));
        }
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open " + lPath + ": " + errnoText(lErrno));
    }
    struct stat lStatus {};
    if (::fstat(lFd, &lStatus) != 0 || !S_ISCHR(lStatus.st_mode)) {
        return refuse(lFd, OutcomeCode::OpenFailed, lPath + " is not a character device");
    }
    termios lSettings{};
    if (::tcgetattr(lFd, &lSettings) != 0) {
        return refuse(lFd, OutcomeCode::OpenFailed, lPath + " is not a serial device");
    }
    // Two programs on one device take each other's replies. The lock keeps out every other
    // user of this library (root included); TIOCEXCL keeps out other programs too.
    if (::flock(lFd, LOCK_EX | LOCK_NB) != 0) {
        return refuse(lFd, OutcomeCode::OpenFailed, inUseText(lPath));
    }
    makeRaw(lSettings);
    if (::tcsetattr(lFd, TCSANOW, &lSettings) != 0) {
        const int lErrno = errno;
        return refuse(lFd, OutcomeCode::OpenFailed,
                      "cannot set raw mode on " + lPath + ": " + errnoText(lErrno));
    }
    // Opened before TIOCEXCL shuts the device to every later open.
    const TerminalTimer lTimer{openTimedReader(vTarget.path), kReadTimer};
    ::ioctl(lFd, TIOCEXCL);
    if (!awaitRfcomm(lFd, vQuery, vConnectTimeout)) {
        if (lTimer.fd >= 0) {
            ::close(lTimer.fd);
        }
        return refuse(lFd, OutcomeCode::NotFound,
                      "the brick did not accept the Bluetooth connection on " + lPath +
                          " (switched off, out of range, or not paired)");
    }
    // Bytes from before this link are nobody's reply.
    ::tcflush(lFd, TCIOFLUSH);
    return LinkOpening::opened(std::make_unique<FdStreamLink>(
        lFd, "serial://" + lPath, kSerialReplyTimeout, kMaxTelegramSize, lTimer));
}

} // namespace Comm

#include "serial_link.h"

#include "errno_text.h"
#include "fd_stream_link.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Comm {
namespace {

// Serial devices mostly carry Bluetooth, where each change of direction costs about 30 ms.
constexpr std::chrono::milliseconds kSerialReplyTimeout{1000};

LinkOpening refuse(int vFd, OutcomeCode vCode, std::string vMessage) {
    ::close(vFd);
    return LinkOpening::failed(vCode, std::move(vMessage));
}

} // namespace

LinkOpening openSerialLink(const SerialTarget& vTarget) {
    const std::string lPath = shownInMessage(vTarget.path);
    // Non-blocking, so that opening waits for no carrier.
    const int lFd = ::open(vTarget.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (lFd < 0) {
        const int lErrno = errno;
        if (lErrno == ENOENT) {
            return LinkOpening::failed(OutcomeCode::NotFound, "no device " + lPath);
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
    ::cfmakeraw(&lSettings);
    lSettings.c_cflag |= CLOCAL | CREAD;
    // With VMIN 0 an empty tty reads as end of file, which is how a hang-up must read; with 1
    // a non-blocking read of an empty tty says "try again" instead.
    lSettings.c_cc[VMIN] = 1;
    lSettings.c_cc[VTIME] = 0;
    if (::tcsetattr(lFd, TCSANOW, &lSettings) != 0) {
        const int lErrno = errno;
        return refuse(lFd, OutcomeCode::OpenFailed,
                      "cannot set raw mode on " + lPath + ": " + errnoText(lErrno));
    }
    // Bytes from before this link are nobody's reply.
    ::tcflush(lFd, TCIOFLUSH);
    return LinkOpening::opened(
        std::make_unique<FdStreamLink>(lFd, "serial://" + lPath, kSerialReplyTimeout));
}

} // namespace Comm

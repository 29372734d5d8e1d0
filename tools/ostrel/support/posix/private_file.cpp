/*
 * Reads and creates small files meant for their owner alone. Reading opens the file first and then
 * checks the open descriptor, so the checks and the read concern the same file even if the path is
 * changed meanwhile. Creating gives the narrow mode in the same step as the file.
 */
#include "support/private_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Cli {
namespace {

std::string cannotDo(const char* vDoing, const std::string& vPath, int vError) {
    return std::string("cannot ") + vDoing + " " + vPath + ": " + std::strerror(vError);
}

} // namespace

PrivateRead readPrivateFile(const std::string& vPath, std::size_t vLimit, std::string& vText,
                            std::string& vWhy) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
    // from hanging on a FIFO without a writer, which the plain file check then refuses.
    const int lFd = ::open(vPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (lFd < 0) {
        if (errno == ENOENT) {
            return PrivateRead::Missing;
        }
        vWhy = cannotDo("read", vPath, errno);
        return PrivateRead::Failed;
    }
    struct stat lStatus {};
    if (::fstat(lFd, &lStatus) != 0 || !S_ISREG(lStatus.st_mode)) {
        vWhy = vPath + " is not a plain file";
    } else if (lStatus.st_uid != ::geteuid() || (lStatus.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        vWhy = vPath +
               " may be read or changed by others than its owner: it must be yours alone "
               "(chmod 600 " +
               vPath + ")";
    } else if (static_cast<unsigned long long>(lStatus.st_size) > vLimit) {
        vWhy = vPath + " is longer than a key";
    } else {
        char lBuffer[256];
        const ssize_t lRead = ::read(lFd, lBuffer, std::min(sizeof lBuffer, vLimit));
        if (lRead < 0) {
            vWhy = cannotDo("read", vPath, errno);
        } else {
            vText.assign(lBuffer, static_cast<std::size_t>(lRead));
        }
    }
    ::close(lFd);
    // vWhy decides the result, so it must be empty on entry.
    return vWhy.empty() ? PrivateRead::Read : PrivateRead::Failed;
}

std::string writePrivateFile(const std::string& vPath, const std::string& vText) {
    const int lFd =
        ::open(vPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lFd < 0) {
        return cannotDo("create", vPath, errno);
    }
    const ssize_t lWritten = ::write(lFd, vText.data(), vText.size());
    // Kept before close(), which may overwrite errno.
    const int lError = errno;
    const bool lClosed = ::close(lFd) == 0;
    if (lWritten != static_cast<ssize_t>(vText.size()) || !lClosed) {
        ::unlink(vPath.c_str());
        // A write that was merely short, or a failed close(), is reported as EIO. The partial file
        // is gone by now, so a later try does not meet it through O_EXCL.
        return cannotDo("write", vPath, lWritten < 0 ? lError : EIO);
    }
    return "";
}

} // namespace Cli

/*
 * Reads and writes whole local files through C stdio, with an empty string for success and a
 * message for failure. Errno is saved before any cleanup call that could change it.
 */
#include "support/local_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Cli {
namespace {

std::string failure(const char* vWhat, const std::string& vPath, int vError) {
    return std::string("cannot ") + vWhat + " '" + vPath + "': " + std::strerror(vError);
}

// "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives ".", the current folder.
std::string folderOf(const std::string& vPath) {
    const std::size_t lSlash = vPath.rfind('/');
    if (lSlash == std::string::npos) {
        return ".";
    }
    return lSlash == 0 ? "/" : vPath.substr(0, lSlash);
}

} // namespace

std::string readLocalFile(const std::string& vPath, std::vector<std::uint8_t>& vContents) {
    std::FILE* lFile = std::fopen(vPath.c_str(), "rb");
    if (lFile == nullptr) {
        return failure("read", vPath, errno);
    }
    vContents.clear();
    std::uint8_t lBuffer[4096];
    // The size is tested before each read, so at most one buffer goes past the limit. A file of
    // exactly 262144 bytes passes; one more byte is read and then refused below.
    std::size_t lGot = 0;
    // A device or a pipe may never end (/dev/zero): what no brick could hold is not read on.
    while (vContents.size() <= kLargestLocalFile &&
           (lGot = std::fread(lBuffer, 1, sizeof lBuffer, lFile)) > 0) {
        vContents.insert(vContents.end(), lBuffer, lBuffer + lGot);
    }
    const bool lFailed = std::ferror(lFile) != 0;
    const int lError = errno;
    std::fclose(lFile);
    if (lFailed) {
        // stdio need not set errno, and 0 would produce a message that speaks of success.
        return failure("read", vPath, lError == 0 ? EIO : lError);
    }
    if (vContents.size() > kLargestLocalFile) {
        vContents.clear();
        return "'" + vPath + "' is larger than a brick's whole flash (" +
               std::to_string(kLargestLocalFile / 1024) + " KB)";
    }
    return "";
}

std::string checkWritable(const std::string& vPath) {
    const std::string lFolder = folderOf(vPath);
    // The folder is tested because the file itself need not exist yet.
    if (::access(lFolder.c_str(), W_OK) != 0) {
        return failure("write", vPath, errno);
    }
    return "";
}

std::string writeLocalFile(const std::string& vPath, const std::vector<std::uint8_t>& vContents) {
    // Being in the same folder keeps rename() within one file system, where it can replace the
    // target in one step.
    const std::string lPart = vPath + ".part";
    std::FILE* lFile = std::fopen(lPart.c_str(), "wb");
    if (lFile == nullptr) {
        return failure("write", vPath, errno);
    }
    const bool lWritten =
        std::fwrite(vContents.data(), 1, vContents.size(), lFile) == vContents.size();
    const int lWriteError = errno;
    // fclose() writes out what is still buffered, so a full disk may show up only here.
    const bool lClosed = std::fclose(lFile) == 0;
    if (!lWritten || !lClosed || std::rename(lPart.c_str(), vPath.c_str()) != 0) {
        const int lError = !lWritten ? lWriteError : errno;
        std::remove(lPart.c_str());
        return failure("write", vPath, lError == 0 ? EIO : lError);
    }
    return "";
}

std::string baseName(const std::string& vPath) {
    const std::size_t lSlash = vPath.rfind('/');
    return lSlash == std::string::npos ? vPath : vPath.substr(lSlash + 1);
}

} // namespace Cli

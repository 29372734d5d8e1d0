/*
 * Settles which key the server asks of its clients, trying the sources in a fixed order: a key
 * given outright, then a key file, then a fresh key when one was asked for or the server is
 * reachable beyond loopback. Each path ends in one ServeKey. An empty key with an empty error
 * means that none is asked, so a caller must look at error before it trusts an empty key.
 */
#include "support/serve_key.h"

#include "support/private_file.h"

#include "server_key.h"

namespace Cli {
namespace {

ServeKey keyRefused(std::string vWhy) {
    ServeKey lKey;
    lKey.error = std::move(vWhy);
    return lKey;
}

ServeKey keyTaken(std::string vKey, bool vMade) {
    ServeKey lKey;
    lKey.key = std::move(vKey);
    lKey.made = vMade;
    return lKey;
}

// Room for a key and the line end an editor adds.
constexpr std::size_t kLongestKeyFile = 256;

ServeKey fromFile(const std::string& vFile) {
    std::string lText;
    std::string lWhy;
    switch (readPrivateFile(vFile, kLongestKeyFile, lText, lWhy)) {
    case PrivateRead::Failed: return keyRefused(lWhy);
    // The new key is handed out only once it is written; a failed write refuses instead of serving
    // with a key the next start could not find.
    case PrivateRead::Missing: {
        std::string lKey = Serve::newKey();
        const std::string lWriteError = writePrivateFile(vFile, lKey + "\n");
        return lWriteError.empty() ? keyTaken(std::move(lKey), true) : keyRefused(lWriteError);
    }
    case PrivateRead::Read: break;
    }
    // Only trailing blanks go. A file of nothing but blanks gives npos and is emptied, which
    // leaves the verdict to keyProblem().
    const auto lEnd = lText.find_last_not_of(" \t\r\n");
    lText.erase(lEnd == std::string::npos ? 0 : lEnd + 1);
    const std::string lProblem = Serve::keyProblem(lText);
    if (!lProblem.empty()) {
        return keyRefused(vFile + " holds no key: " + lProblem);
    }
    return keyTaken(std::move(lText), false);
}

} // namespace

ServeKey chooseServeKey(const std::string& vGiven, bool vAsked, const std::string& vFile,
                        bool vBeyondLoopback) {
    if (!vGiven.empty()) {
        if (!vFile.empty()) {
            return keyRefused("--key=SECRET and --key-file FILE both give the key: give one");
        }
        const std::string lProblem = Serve::keyProblem(vGiven);
        return lProblem.empty() ? keyTaken(vGiven, false) : keyRefused("--key: " + lProblem);
    }
    if (!vFile.empty()) {
        return fromFile(vFile);
    }
    if (vAsked || vBeyondLoopback) {
        return keyTaken(Serve::newKey(), true);
    }
    return {};
}

} // namespace Cli

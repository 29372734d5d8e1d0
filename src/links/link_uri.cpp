#include "links/link_uri.h"

#include "protocol/cp1252.h"

#include <cctype>

namespace Comm {
namespace {

// ok stays false and target stays a default TcpTarget, the variant's first alternative, so a
// caller must test ok before reading target.
ParsedLinkUri failure(std::string vWhy) {
    ParsedLinkUri lResult;
    lResult.error = std::move(vWhy);
    return lResult;
}

ParsedLinkUri success(LinkTarget vTarget) {
    ParsedLinkUri lResult;
    lResult.ok = true;
    lResult.target = std::move(vTarget);
    return lResult;
}

bool startsWith(const std::string& vText, const char* vPrefix, std::string& vRest) {
    const std::string lPrefix(vPrefix);
    if (vText.compare(0, lPrefix.size(), lPrefix) != 0) {
        return false;
    }
    vRest = vText.substr(lPrefix.size());
    return true;
}

// The parts after `?`: `bt` and `key=SECRET`, joined by `&`.
std::string parseTcpQuery(const std::string& vQuery, TcpTarget& vTarget) {
    const char* const kWhat = "tcp:// takes only ?bt (the brick behind the server is reached over "
                              "Bluetooth) and key=SECRET after HOST:PORT, each once, joined by &";
    bool lBluetooth = false;
    bool lKeyed = false;
    std::size_t lStart = 0;
    for (;;) {
        const auto lEnd = vQuery.find('&', lStart);
        // On the last part lEnd is npos, and the huge count simply takes the rest. For "bt&key=K",
        // lEnd is 2 and the next part starts at 3.
        const std::string lPart = vQuery.substr(lStart, lEnd - lStart);
        if (lPart == "bt" && !lBluetooth) {
            lBluetooth = true;
        } else if (lPart.compare(0, 4, "key=") == 0 && !lKeyed) {
            lKeyed = true;
            vTarget.key = lPart.substr(4);
            const std::string lWhy = keyProblem(vTarget.key);
            if (!lWhy.empty()) {
                return "tcp:// key=: " + lWhy;
            }
        } else {
            // Repeated parts land here because their flag is already set, and so do empty ones: a
            // bare `?` or a trailing `&` is refused.
            return kWhat;
        }
        if (lEnd == std::string::npos) {
            break;
        }
        lStart = lEnd + 1;
    }
    vTarget.bluetooth = lBluetooth;
    return "";
}

ParsedLinkUri parseTcp(const std::string& vText) {
    const auto lQuery = vText.find('?');
    const std::string lRest = vText.substr(0, lQuery);
    TcpTarget lTarget;
    if (lQuery != std::string::npos) {
        const std::string lWhy = parseTcpQuery(vText.substr(lQuery + 1), lTarget);
        if (!lWhy.empty()) {
            return failure(lWhy);
        }
    }
    // The last colon is the one before the port, so "[::1]:7000" splits into "[::1]" and "7000". A
    // colon at 0 would mean an empty host.
    const auto lColon = lRest.rfind(':');
    if (lColon == std::string::npos || lColon == 0) {
        return failure("tcp:// needs HOST:PORT");
    }
    std::string lHost = lRest.substr(0, lColon);
    // Brackets only fence off the colons of an IPv6 address; the host is stored without them.
    if (lHost.size() > 2 && lHost.front() == '[' && lHost.back() == ']') {
        lHost = lHost.substr(1, lHost.size() - 2);
    }
    const std::string lPort = lRest.substr(lColon + 1);
    // Five digits keep the sum below at 99999 or less, so it cannot overflow. Leading zeros count:
    // "00080" is port 80, "000080" is refused.
    if (lPort.empty() || lPort.size() > 5) {
        return failure("tcp:// port must be a number from 1 to 65535");
    }
    unsigned long lValue = 0;
    for (const char lChar : lPort) {
        if (!std::isdigit(static_cast<unsigned char>(lChar))) {
            return failure("tcp:// port must be a number from 1 to 65535");
        }
        lValue = lValue * 10 + static_cast<unsigned long>(lChar - '0');
    }
    // Catches 0 and 65536 to 99999, so the cast to 16 bits below loses nothing.
    if (lValue == 0 || lValue > 65535) {
        return failure("tcp:// port must be a number from 1 to 65535");
    }
    lTarget.host = lHost;
    lTarget.port = static_cast<std::uint16_t>(lValue);
    return success(std::move(lTarget));
}

bool isHexSerial(const std::string& vSerial) {
    for (const char lChar : vSerial) {
        if (!std::isxdigit(static_cast<unsigned char>(lChar))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string keyProblem(const std::string& vKey) {
    if (vKey.size() < kShortestKey || vKey.size() > kLongestKey) {
        return "a key is " + std::to_string(kShortestKey) + " to " + std::to_string(kLongestKey) +
               " characters long";
    }
    // The allowed set leaves out `&`, which would end the key early in a query. Neither message
    // repeats the key.
    for (const char lChar : vKey) {
        const bool lLetterOrDigit = (lChar >= 'a' && lChar <= 'z') ||
                                    (lChar >= 'A' && lChar <= 'Z') ||
                                    (lChar >= '0' && lChar <= '9');
        if (!lLetterOrDigit && lChar != '-' && lChar != '.' && lChar != '_' && lChar != '~') {
            return "a key is made of letters, digits and - . _ ~";
        }
    }
    return "";
}

std::string withoutKey(const std::string& vUri) {
    std::string lShown = vUri;
    for (std::size_t lAt = lShown.find("key="); lAt != std::string::npos;
         lAt = lShown.find("key=", lAt + 4)) {
        // Only a key= right after `?` or `&` is a query part; "monkey=" is left alone. Testing for
        // 0 first keeps lAt - 1 in range.
        if (lAt == 0 || (lShown[lAt - 1] != '?' && lShown[lAt - 1] != '&')) {
            continue;
        }
        const auto lEnd = lShown.find('&', lAt);
        lShown.replace(lAt + 4, lEnd == std::string::npos ? std::string::npos : lEnd - lAt - 4,
                       "***");
    }
    return lShown;
}

ParsedLinkUri parseLinkUri(const std::string& vUri) {
    std::string lRest;
    if (startsWith(vUri, "tcp://", lRest)) {
        return parseTcp(lRest);
    }
    if (startsWith(vUri, "usb://", lRest)) {
        if (!isHexSerial(lRest)) {
            return failure("usb:// takes the brick's serial number, 12 hex digits");
        }
        return success(UsbTarget{lRest});
    }
    if (startsWith(vUri, "bt://", lRest)) {
        // Any text is accepted here; whether it is an address or a name is settled when the link
        // is opened.
        return success(BluetoothTarget{Ostrel::utf8ToCp1252(lRest)});
    }
    if (startsWith(vUri, "serial://", lRest)) {
        if (lRest.empty()) {
            return failure("serial:// needs a device path, e.g. serial:///dev/rfcomm0");
        }
        return success(SerialTarget{lRest});
    }
    if (vUri == "sim://" || vUri == "sim:") {
        return success(SimTarget{});
    }
    return failure("'" + shownInMessage(vUri) +
                   "' is not a link URI (tcp://HOST:PORT[?bt], usb://[SERIAL], bt://NAME, "
                   "serial://PATH or sim://)");
}

} // namespace Comm

#include "links/link_uri.h"

#include "protocol/cp1252.h"

#include <cctype>

namespace Comm {
namespace {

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

ParsedLinkUri parseTcp(const std::string& vText) {
    const auto lQuery = vText.find('?');
    const std::string lRest = vText.substr(0, lQuery);
    const bool lBluetooth = lQuery != std::string::npos;
    if (lBluetooth && vText.compare(lQuery, std::string::npos, "?bt") != 0) {
        return failure("tcp:// takes only ?bt after HOST:PORT (the brick behind the server is "
                       "reached over Bluetooth)");
    }
    const auto lColon = lRest.rfind(':');
    if (lColon == std::string::npos || lColon == 0) {
        return failure("tcp:// needs HOST:PORT");
    }
    std::string lHost = lRest.substr(0, lColon);
    if (lHost.size() > 2 && lHost.front() == '[' && lHost.back() == ']') {
        lHost = lHost.substr(1, lHost.size() - 2);
    }
    const std::string lPort = lRest.substr(lColon + 1);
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
    if (lValue == 0 || lValue > 65535) {
        return failure("tcp:// port must be a number from 1 to 65535");
    }
    return success(TcpTarget{lHost, static_cast<std::uint16_t>(lValue), lBluetooth});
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

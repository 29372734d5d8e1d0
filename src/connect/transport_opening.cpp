// The transport's connect operations: opening the link a URI names takes every kind of link,
// so it sits above both the transport and the links, and neither needs the other.
#include <ostrel/serial_communication.h>

#include "links/link_opening.h"
#include "links/link_uri.h"

#include <cstdlib>

namespace Comm {
namespace {

constexpr char kLinkVariable[] = "OSTREL_LINK";

// OSTREL_LINK, when set, overrides every connect operation's default.
std::string linkUri(const std::string& vDefault) {
    const char* lOverride = std::getenv(kLinkVariable);
    return lOverride != nullptr ? std::string(lOverride) : vDefault;
}

} // namespace

bool SerialCommunication::open() { return openTarget(linkUri("usb://")); }

bool SerialCommunication::openBT() { return openTarget(linkUri("bt://")); }

bool SerialCommunication::openBT(const char* vName) {
    if (std::getenv(kLinkVariable) != nullptr) {
        return openTarget(linkUri(""));
    }
    // The name is in the brick's code page already, where a bt:// URI's name gets by parsing.
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    close();
    return adopt(openLinkTarget(BluetoothTarget{vName != nullptr ? vName : ""}));
}

bool SerialCommunication::openUri(const std::string& vUri) { return openTarget(vUri); }

bool SerialCommunication::openTarget(const std::string& vUri) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    close();
    return adopt(openLinkUri(vUri));
}

bool SerialCommunication::adopt(LinkOpening vOpening) {
    LinkOpening lOpening = std::move(vOpening);
    if (!lOpening.link) {
        fail(lOpening.code, std::move(lOpening.message));
        return false;
    }
    return openLink(std::move(lOpening.link));
}

} // namespace Comm

/*
 * Turns a link URI, or a target already parsed from one, into an open link or a reason for
 * failure. The URI is parsed first, and the type held in the resulting variant picks the opener; a
 * parse error ends there with no opener called. The build flags and the platform decide which
 * openers and which USB backend are compiled in.
 */
#include "links/link_opening.h"
#include "links/link_uri.h"
#include "links/tcp/tcp_link.h"

#if OSTREL_HAVE_USB
#include "links/usb/usb_link.h"
#ifdef _WIN32
#include "links/usb/windows/winusb_api.h"
#else
#include "links/usb/libusb_api.h"
#endif
#endif
#if OSTREL_HAVE_BLUETOOTH
#include "links/bluetooth/bluetooth_link.h"
#endif
#include "links/serial/serial_link.h"

#include <ostrel/sim/in_process_link.h>
#include <ostrel/usb_bricks.h>

namespace Comm {
namespace {

// Only links left out of this build need it.
#if !OSTREL_HAVE_USB || !OSTREL_HAVE_BLUETOOTH
LinkOpening notBuilt(const char* vWhat) {
    return LinkOpening::failed(OutcomeCode::LinkNotBuilt,
                               std::string("this build has no ") + vWhat + " link");
}
#endif

// std::visit needs an overload for every alternative of LinkTarget, so a link left out of the
// build keeps one that reports LinkNotBuilt.
struct Opener {
    LinkOpening operator()(const TcpTarget& vTarget) const { return openTcpLink(vTarget); }
#if OSTREL_HAVE_USB
    LinkOpening operator()(const UsbTarget& vTarget) const {
#ifdef _WIN32
        return openUsbLink(vTarget, makeWinusbApi());
#else
        return openUsbLink(vTarget, makeLibusbApi());
#endif
    }
#else
    LinkOpening operator()(const UsbTarget&) const { return notBuilt("USB"); }
#endif
#if OSTREL_HAVE_BLUETOOTH
    LinkOpening operator()(const BluetoothTarget& vTarget) const {
        return openBluetoothLink(vTarget);
    }
#else
    LinkOpening operator()(const BluetoothTarget&) const { return notBuilt("Bluetooth"); }
#endif
    LinkOpening operator()(const SerialTarget& vTarget) const { return openSerialLink(vTarget); }
    LinkOpening operator()(const SimTarget&) const {
        // Each call makes a new virtual brick, so two sim links do not share one.
        return LinkOpening::opened(Sim::makeLink(std::make_shared<Sim::VirtualBrick>()));
    }
};

} // namespace

LinkOpening openLinkUri(const std::string& vUri) {
    ParsedLinkUri lParsed = parseLinkUri(vUri);
    if (!lParsed.ok) {
        return LinkOpening::failed(OutcomeCode::BadLinkUri, lParsed.error);
    }
    return openLinkTarget(lParsed.target);
}

LinkOpening openLinkTarget(const LinkTarget& vTarget) { return std::visit(Opener{}, vTarget); }

std::unique_ptr<Link> openLinkByUri(const std::string& vUri, Outcome& vWhy) {
    LinkOpening lOpening = openLinkUri(vUri);
    // For a URI that does not parse, the returned pointer is null and vWhy holds the code and
    // message.
    vWhy = Outcome{lOpening.code, 0, std::move(lOpening.message)};
    return std::move(lOpening.link);
}

std::vector<UsbBrickFound> listUsbBricks() {
#if OSTREL_HAVE_USB
#ifdef _WIN32
    const auto lApi = makeWinusbApi();
#else
    const auto lApi = makeLibusbApi();
#endif
    return usbBricksOn(*lApi);
#else
    return {};
#endif
}

} // namespace Comm

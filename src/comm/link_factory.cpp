/*
 * Turns a link URI into an open link: the text is parsed, then the type of the parsed target
 * selects the opener. TCP and simulator targets go to code that makes a link, USB, Bluetooth and
 * serial targets yield LinkNotBuilt, and text that does not parse yields BadLinkUri.
 */
#include "link_opening.h"
#include "link_uri.h"
#include "tcp_link.h"

#include <ostrel/sim/in_process_link.h>

namespace Comm {
namespace {

LinkOpening notBuilt(const char *vWhat) {
    return LinkOpening::failed(OutcomeCode::LinkNotBuilt,
                               std::string("this build has no ") + vWhat + " link");
}

struct Opener {
    LinkOpening operator()(const TcpTarget &vTarget) const { return openTcpLink(vTarget); }
    LinkOpening operator()(const UsbTarget &) const { return notBuilt("USB"); }
    LinkOpening operator()(const BluetoothTarget &) const { return notBuilt("Bluetooth"); }
    LinkOpening operator()(const SerialTarget &) const { return notBuilt("serial"); }
    LinkOpening operator()(const SimTarget &) const {
        return LinkOpening::opened(Sim::makeLink(std::make_shared<Sim::VirtualBrick>()));
    }
};

} // namespace

LinkOpening openLinkUri(const std::string &vUri) {
    ParsedLinkUri lParsed = parseLinkUri(vUri);
    if (!lParsed.ok) {
        return LinkOpening::failed(OutcomeCode::BadLinkUri, lParsed.error);
    }
    // The visitor must accept each target type, or this call does not compile.
    return std::visit(Opener{}, lParsed.target);
}

} // namespace Comm

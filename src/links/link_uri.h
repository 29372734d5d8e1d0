#pragma once

#include <ostrel/link_key.h>

#include "protocol/shown_text.h"

#include <cstdint>
#include <string>
#include <variant>

namespace Comm {

// What an OSTREL_LINK value names. Parsing does no I/O, so a bad URI fails before any
// device is touched.

struct TcpTarget {
    std::string host;
    std::uint16_t port = 0;
    /// `?bt`: the brick behind the server is known to be reached over Bluetooth (or is a
    /// served virtual brick), so Bluetooth-size telegrams get through.
    bool bluetooth = false;
    /// `key=SECRET`: the secret the server asks of its clients (`ostrel serve --key`), handed
    /// over first on connecting. Never shown in a message.
    std::string key;
};
/// An empty serial means the first brick found.
struct UsbTarget {
    std::string serial;
};
/// An empty name means the first brick found; otherwise a name, in the brick's code page
/// (Windows-1252), or an address.
struct BluetoothTarget {
    std::string nameOrAddress;
};
struct SerialTarget {
    std::string path;
};
struct SimTarget {};

using LinkTarget = std::variant<TcpTarget, UsbTarget, BluetoothTarget, SerialTarget, SimTarget>;

struct ParsedLinkUri {
    bool ok = false;
    LinkTarget target;
    std::string error; ///< Why the URI does not parse, when !ok.
};

/// Parses tcp://HOST:PORT[?bt][&key=SECRET] (the parts after `?` in any order, each at most
/// once), usb://[SERIAL], bt://[NAME-or-ADDRESS], serial://PATH, sim://. A URI is UTF-8; a
/// brick name in it is converted to the brick's code page. No message quotes a key.
ParsedLinkUri parseLinkUri(const std::string& vUri);

} // namespace Comm

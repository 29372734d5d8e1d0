#pragma once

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

/// The shortest and longest key a server takes; a key is made of letters, digits and `-._~`,
/// so that it goes into a URI as it is.
constexpr std::size_t kShortestKey = 12;
constexpr std::size_t kLongestKey = 64;

/// Why `vKey` cannot be a server's key, or "" when it can. Never quotes the key.
std::string keyProblem(const std::string& vKey);

/// The URI with the value of a `key=` part replaced by `***`, for showing it.
std::string withoutKey(const std::string& vUri);

/// Text from outside (a URI, a path, a host name) as a message may quote it: cut to a length a
/// person can read, with "..." where it was cut.
std::string shownInMessage(const std::string& vText);

} // namespace Comm

// Any string as OSTREL_LINK: the parser must answer every one without fault, and what it accepts
// must be a target the factory can act on.
#include "links/link_uri.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    const std::string lUri(reinterpret_cast<const char*>(vData), vSize);
    const Comm::ParsedLinkUri lParsed = Comm::parseLinkUri(lUri);
    if (!lParsed.ok) {
        if (lParsed.error.empty()) {
            std::abort(); // a refusal must say why
        }
        return 0;
    }
    if (const auto* lTcp = std::get_if<Comm::TcpTarget>(&lParsed.target)) {
        if (lTcp->port == 0 || lTcp->host.empty()) {
            std::abort();
        }
        // A key taken is one a server takes, and showing the URI hides it (in the query: a
        // host may look like anything).
        const std::string lShown = Comm::withoutKey(lUri);
        if (!lTcp->key.empty() &&
            (!Comm::keyProblem(lTcp->key).empty() ||
             lShown.find("key=" + lTcp->key, lShown.find('?')) != std::string::npos)) {
            std::abort();
        }
    }
    if (const auto* lSerial = std::get_if<Comm::SerialTarget>(&lParsed.target)) {
        if (lSerial->path.empty()) {
            std::abort();
        }
    }
    return 0;
}

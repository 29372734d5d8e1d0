#pragma once

#include <ostrel/link.h>
#include <ostrel/outcome.h>

#include "links/link_uri.h"

#include <memory>
#include <string>

namespace Comm {

/// A link that was opened, or why it could not be.
struct LinkOpening {
    std::unique_ptr<Link> link;
    OutcomeCode code = OutcomeCode::Ok;
    std::string message;

    static LinkOpening opened(std::unique_ptr<Link> vLink) {
        LinkOpening lResult;
        lResult.link = std::move(vLink);
        return lResult;
    }
    static LinkOpening failed(OutcomeCode vCode, std::string vMessage) {
        LinkOpening lResult;
        lResult.code = vCode;
        lResult.message = std::move(vMessage);
        return lResult;
    }
};

/// Opens the link a URI names (see SerialCommunication for the grammar).
LinkOpening openLinkUri(const std::string& vUri);

/// Opens the link a parsed URI names.
LinkOpening openLinkTarget(const LinkTarget& vTarget);

} // namespace Comm

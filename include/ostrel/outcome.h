#pragma once

#include <ostrel/export.h>

#include <cstdint>
#include <string>

namespace Comm {

/// What became of the transport's last operation.
enum class OutcomeCode {
    Ok,               ///< The operation succeeded.
    NoLink,           ///< No link is open.
    BadLinkUri,       ///< OSTREL_LINK (or a URI given to openUri) does not parse.
    LinkNotBuilt,     ///< The URI names a link this build leaves out.
    NotFound,         ///< No brick was found where the link looked.
    PermissionDenied, ///< The operating system refused access to the device.
    OpenFailed,       ///< The link could not be opened for another reason.
    Timeout,          ///< The brick did not answer, or did not take the request, in time.
    LinkLost,         ///< The link broke (peer closed, device unplugged, an I/O error, or a
                      ///< request cut off part-way); open it again to go on.
    MalformedReply,   ///< Bytes arrived that are not the reply to the request.
    BrickStatus,      ///< The brick answered with a non-zero status byte.
    BadRequest,       ///< The request itself cannot be sent (empty, or over 64 bytes).
    Cancelled,        ///< The transport's Cancellation was cancelled while the call waited.
};

/// The outcome of one operation: a code, the brick's status byte (non-zero when the code is
/// BrickStatus, or 0x20 "I2C transaction pending" with the code Ok, since that status is no
/// error), and one sentence a person can act on (empty on success).
struct Outcome {
    OutcomeCode code = OutcomeCode::Ok;
    std::uint8_t brickStatus = 0;
    std::string message;

    bool ok() const { return code == OutcomeCode::Ok; }
};

/// The meaning of a status byte the brick sends back ("value out of range" for 0xC0).
OSTREL_API const char* describeBrickStatus(std::uint8_t vStatus);

} // namespace Comm

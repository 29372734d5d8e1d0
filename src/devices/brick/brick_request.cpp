/*
 * Turns bad requests into recorded outcomes and moves names in and out of the brick's fixed name
 * fields. A caller first passes a name to acceptFileName, which on a problem goes through refuse
 * to leave a BadRequest outcome on the link, and only then writes it with putFileName. Reading a
 * name back needs no such check.
 */
#include "devices/brick/brick_request.h"

#include <ostrel/file_name.h>
#include <ostrel/opcodes.h>

#include <algorithm>
#include <cstring>

namespace Ostrel::Request {

// The constant false lets a caller refuse and return in one statement.
bool refuse(Comm::SerialCommunication& vCommunication, std::string vWhy) {
    Comm::Outcome lOutcome;
    lOutcome.code = Comm::OutcomeCode::BadRequest;
    lOutcome.message = std::move(vWhy);
    vCommunication.recordOutcome(std::move(lOutcome));
    return false;
}

bool acceptFileName(Comm::SerialCommunication& vCommunication, const std::string& vName,
                    bool vPattern) {
    const char* lProblem = vPattern ? filePatternProblem(vName) : fileNameProblem(vName);
    if (lProblem == nullptr) {
        return true;
    }
    return refuse(vCommunication, std::string(vPattern ? "file pattern '" : "file name '") + vName +
                                      "' " + lProblem);
}

void putFileName(std::uint8_t* vField, const std::string& vName) {
    std::memset(vField, 0, Op::kFileNameField);
    // At most 19 bytes are copied into the zeroed 20-byte field, so a NUL always remains at its
    // end.
    std::copy_n(vName.begin(), std::min(vName.size(), Op::kFileNameField - 1), vField);
}

void readFileName(const std::uint8_t* vField, std::string& vName) {
    const char* lText = reinterpret_cast<const char*>(vField);
    // The bound keeps the scan inside the field when it holds no NUL.
    vName.assign(lText, ::strnlen(lText, Op::kFileNameField));
}

} // namespace Ostrel::Request

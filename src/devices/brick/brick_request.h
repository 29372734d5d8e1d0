#pragma once

#include <ostrel/serial_communication.h>

#include <cstdint>
#include <string>

// What the brick-wide and file calls share: refusing a request before it is sent, and the
// brick's 20-byte file name fields.
namespace Ostrel::Request {

/// Records that a request was refused before it was sent; always false.
bool refuse(Comm::SerialCommunication& vCommunication, std::string vWhy);

/// True when the brick takes `vName` as a file name (or, with vPattern, as a search pattern);
/// otherwise refuses the request, naming the name and why.
bool acceptFileName(Comm::SerialCommunication& vCommunication, const std::string& vName,
                    bool vPattern = false);

/// Copies an accepted name into a 20-byte field, NUL padded.
void putFileName(std::uint8_t* vField, const std::string& vName);

/// Stores the name in a 20-byte field (up to its first NUL) into `vName`, reusing its storage.
void readFileName(const std::uint8_t* vField, std::string& vName);

} // namespace Ostrel::Request

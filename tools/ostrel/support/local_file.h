#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Cli {

/// The largest local file read for a brick: its whole flash.
constexpr std::size_t kLargestLocalFile = 256 * 1024;

/// Reads a whole local file into `vContents`; on failure, or when it is larger than
/// kLargestLocalFile (reading stops there), returns why, naming the path.
std::string readLocalFile(const std::string& vPath, std::vector<std::uint8_t>& vContents);

/// Writes a whole local file, through a temporary file beside it that is renamed into place,
/// so that a failure never leaves half a file under `vPath`; on failure returns why.
std::string writeLocalFile(const std::string& vPath, const std::vector<std::uint8_t>& vContents);

/// Whether a local file could be created at `vPath` (its folder exists and is writable);
/// when not, returns why, naming the path.
std::string checkWritable(const std::string& vPath);

/// The last part of a path ("robot/Rover.rxe" -> "Rover.rxe").
std::string baseName(const std::string& vPath);

} // namespace Cli

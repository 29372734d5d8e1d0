#pragma once

#include <string>

namespace Cli {

/// The key `ostrel serve` asks of its clients, and where it came from.
struct ServeKey {
    std::string key;   ///< Empty: none is asked.
    bool made = false; ///< Made now: shown once, for nobody else knows it.
    std::string error; ///< Why there is none though one was asked for.
};

/// What serve was told of its key: `--key=SECRET` (`vGiven`), `--key` alone (`vAsked`),
/// `--key-file FILE` (read when it exists; otherwise a new key is made and kept there, readable
/// by the user alone). A server reachable from the network (`vBeyondLoopback`) always asks for
/// one, made now when none was given.
ServeKey chooseServeKey(const std::string& vGiven, bool vAsked, const std::string& vFile,
                        bool vBeyondLoopback);

} // namespace Cli

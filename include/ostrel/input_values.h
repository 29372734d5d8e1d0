#pragma once

#include <cstdint>

namespace Ostrel {

/// Everything the brick reports about one input port in one reading (GETINPUTVALUES).
struct InputValues {
    /// The brick's valid flag: clear for a while after the port's input type changed (about
    /// 20 ms; 300 ms for sound, 400 ms for color types), when the other values are not yet the
    /// new sensor's.
    bool valid = false;
    std::uint8_t type = 0; ///< The input type byte the port is set to.
    std::uint8_t mode = 0; ///< The input mode byte the port is set to.
    int raw = 0;           ///< The A/D reading, 0 to 1023.
    int normalized = 0;    ///< 0 to 1023, turned so that more light or sound reads higher.
    int scaled = 0;        ///< The value in the port's mode (percent, 0/1, a count, a color).
};

/// A reading with its standing.
struct SensorReading {
    enum class Status {
        Valid,       ///< `value` is the sensor's reading.
        NotYetValid, ///< The brick's valid flag was clear: the port is still settling.
        NoReading,   ///< No reading: see the transport's lastOutcome() for why.
    };
    Status status = Status::NoReading;
    int value = -1; ///< The reading when Valid, -1 otherwise.

    bool isValid() const { return status == Status::Valid; }
};

} // namespace Ostrel

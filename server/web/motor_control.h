#pragma once

#include <ostrel/block.h>

#include <string>
#include <vector>

namespace Web {

/// What the page asks of the motors, one line of words, as the tool's commands word it:
///   run A 50            motor A at power 50 (-100 to 100) until stopped
///   move A 50 360       motor A at power 50 for 360 degrees
///   drive BC 40 20      B left and C right wheel in step at power 40, turn ratio 20
///   stop A | stop all   coasting
struct MotorOrder {
    enum class Kind { Run, Move, Drive, Stop };
    Kind kind = Kind::Stop;
    std::vector<int> ports; ///< 0 to 2; a drive's left wheel first.
    int power = 0;
    int degrees = 0;
    int turn = 0;
};

/// Reads one order; "" or why it is not one (nothing is sent then).
std::string parseMotorOrder(const std::string& vLine, MotorOrder& vOrder);

/// Carries the order out on the brick; "" or why the brick did not take it.
std::string carryOut(const MotorOrder& vOrder, Ostrel::Block& vBlock);

/// Stops the motors on these ports, coasting; "" or why the brick did not take it.
std::string stopMotors(const std::vector<int>& vPorts, Ostrel::Block& vBlock);

} // namespace Web

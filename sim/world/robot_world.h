#pragma once

#include "world_map.h"

#include <ostrel/sim/world.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace Sim {

class MotorModel;
struct InputPort;

/// A robot on a mat among walls: the wheels' turning (from the motor models) moves it, Box2D
/// keeps it out of walls and blocks and lets it push cans, and what it runs into loads the
/// motors of the wheels it holds back. Its sensors write what they see into the input ports
/// they sit on, as a finger at the console would.
///
/// Not thread-safe: the brick that holds it serves it under its lock.
class RobotWorld {
public:
    /// `vPositions`: the outputs' positions now, from which the wheels' turning is counted.
    RobotWorld(WorldMap vMap, const std::array<double, 3>& vPositions,
               std::chrono::microseconds vNow);
    ~RobotWorld();
    RobotWorld(const RobotWorld&) = delete;
    RobotWorld& operator=(const RobotWorld&) = delete;

    /// Moves the robot as the motors turned since the last step (one step of the motors'
    /// model, ending at `vNow`), sets the wheels' motors' loads and the sensors' readings.
    void step(std::array<MotorModel, 3>& vMotors, std::array<InputPort, 4>& vInputs,
              std::chrono::microseconds vNow);
    /// The sensors' readings at the robot's present pose, into their ports.
    void sense(std::array<InputPort, 4>& vInputs, std::chrono::microseconds vNow);

    /// Puts the robot down there: its path and zone visits start anew.
    void place(const RobotPose& vPose, std::chrono::microseconds vNow);
    /// The robot back at its start, the cans where they began, the path and the visits gone.
    void reset(std::chrono::microseconds vNow);
    /// Lifted, the robot stays where it is while its wheels turn freely.
    void setLifted(bool vLifted);
    /// Lets go of the wheels' motors (their loads back to 0), as when the world goes away.
    void release(std::array<MotorModel, 3>& vMotors) const;

    const WorldMap& map() const;
    RobotPose pose() const;
    const std::vector<ZoneVisit>& visits() const;
    const std::vector<PathPoint>& path() const;
    WorldLayout layout() const;
    /// The mat as RGB rows, top row first, at most `vLongest` pixels along its longer side.
    std::vector<std::uint8_t> matPixels(int vLongest, int& vWidth, int& vHeight) const;

private:
    struct Parts;
    std::unique_ptr<Parts> lParts;
};

} // namespace Sim

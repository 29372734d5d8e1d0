#pragma once

#include <ostrel/export.h>
#include <ostrel/output_state.h>
#include <ostrel/pose.h>
#include <ostrel/rotation.h>
#include <ostrel/serial_communication.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ostrel {

class Block;

/// How a pilot's move ended, and where the robot then is by its wheels.
struct PilotMove {
    /// As Motor::rotate() says it: Done on target, Stalled, TimeLimit, Failed (lastOutcome()
    /// says why; Cancelled when the transport's Cancellation stopped the wheels), Cancelled
    /// when RotateOptions::onPoll gave up (the wheels stopped).
    MoveEnd end = MoveEnd::Done;
    Pose pose;          ///< The odometry pose at the end.
    double leftMm = 0;  ///< How far the left wheel ran in this move, signed.
    double rightMm = 0; ///< How far the right wheel ran in this move, signed.
};

/// Drives a two-wheeled robot in millimetres and degrees: travel, turn in place, drive arcs,
/// and keeps an odometry pose from the wheels' counts.
///
/// Each move ends on target as Motor::rotate() does: speed-regulated to a limit short of the
/// end, then the firmware's ramp down by position, a brake, and a short correction per wheel
/// once at rest. travel() runs the wheels as a synchronized pair (the firmware keeps them in
/// step, so the robot keeps straight), also through its ramps; rotate() and arc() run each
/// wheel speed-regulated to its own way, so that each ends exactly on its own count.
///
/// Directions, as for DriveBase: positive degrees turn right (clockwise seen from above); an
/// arc's radius is from the circle's centre to the middle between the wheels, negative to
/// drive it backward. The pose is in the frame of Pose: x ahead of where the robot started,
/// y to its right, heading clockwise.
///
/// Speeds: the wheels' regulated speed is about 10 degrees per second per percent of power,
/// so the fastest is about 1000 degrees per second of wheel (maxSpeed() in mm/s). A move's
/// faster wheel runs at the speed set (travel and arcs) or the turn speed (rotate); with an
/// acceleration set, each move starts with the firmware's ramp up over the distance that
/// acceleration needs, and ramps down over at least as long.
///
/// The odometry counts each wheel's RotationCount: resetting it (Motor::resetRotationCount(),
/// a program's start) while a pilot is in use moves the pose, unless setPose() follows.
///
/// Results: start calls and settings return 1, or -1 when refused (the transport's
/// lastOutcome() says why: BadRequest before anything is sent) or without transport. Moves
/// are started by the start...() calls and finished (ramped down, corrected, waited for) by
/// waitUntilDone(); travel(), rotate() and arc() do both. A move never waited for ends where
/// the firmware's limit short of the target leaves it, coasting on.
///
/// Thread safety: as the Block whose transport it uses; one pilot is used by one thread at a
/// time.
class OSTREL_API Pilot {
public:
    /// A pilot on two different output ports (0 to 2) of vBlock with the robot's geometry
    /// (both above 0). nullopt when refused (the Block's transport's lastOutcome() says why).
    static std::optional<Pilot> create(const Block& vBlock, int vLeftPort, int vRightPort,
                                       const PilotGeometry& vGeometry);

    const PilotGeometry& geometry() const { return lGeometry; }
    /// The fastest a wheel runs, in mm/s of its tread (100 % power, regulated).
    double maxSpeed() const;

    /// Speed of travel() and arc() in mm/s, above 0 up to maxSpeed(). Default: half of it.
    int setSpeed(double vMmPerSecond);
    double speed() const { return lSpeed; }
    /// Speed of rotate() in degrees per second of heading, above 0 and as fast as the wheels
    /// can. Default: what half of maxSpeed() gives.
    int setTurnSpeed(double vDegreesPerSecond);
    double turnSpeed() const { return lTurnSpeed; }
    /// Acceleration and deceleration in mm/s², 0 (the default) for as fast as the motors go.
    int setAcceleration(double vMmPerSecondSquared);
    double acceleration() const { return lAcceleration; }

    /// Drives vMm straight ahead (negative: backward) and stops there.
    int startTravel(double vMm);
    /// Turns vDegrees in place, clockwise for positive.
    int startRotate(double vDegrees);
    /// Drives vDegrees of heading along a circle of vRadiusMm (negative: backward).
    int startArc(double vRadiusMm, double vDegrees);
    /// Finishes the move started last, on target, and waits for it. A pilot with no move
    /// going is Done at once.
    PilotMove waitUntilDone(const RotateOptions& vOptions = RotateOptions{});

    PilotMove travel(double vMm, const RotateOptions& vOptions = RotateOptions{});
    PilotMove rotate(double vDegrees, const RotateOptions& vOptions = RotateOptions{});
    PilotMove arc(double vRadiusMm, double vDegrees,
                  const RotateOptions& vOptions = RotateOptions{});

    /// Drives until told otherwise at vMmPerSecond (negative: backward) turning at
    /// vDegreesPerSecond (clockwise for positive); straight, the wheels run as a synchronized
    /// pair. Refused when a wheel would need more than maxSpeed().
    int drive(double vMmPerSecond, double vDegreesPerSecond = 0);
    /// Stops both wheels, braking (holding) or coasting. Forgets the move in hand.
    int stop(bool vBrake = false);

    /// Reads both wheels and returns the pose; nullopt when the brick could not be asked.
    std::optional<Pose> getPose();
    /// Sets the pose the wheels' next counts add to (reads the wheels' counts now). 1, or -1
    /// when the brick could not be asked.
    int setPose(const Pose& vPose);

private:
    Pilot(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vLeftPort, int vRightPort,
          const PilotGeometry& vGeometry);
    int start(long long vLeftDegrees, long long vRightDegrees, double vFastestSpeed,
              bool vSynchronized);
    bool readCounts(std::int32_t& vLeft, std::int32_t& vRight);
    /// Brings the pose up to the counts, each taken on by its Ahead (degrees, a reading's
    /// share of the time since it was read).
    void track(std::int32_t vLeft, std::int32_t vRight, double vLeftAhead = 0,
               double vRightAhead = 0);
    double degreesFor(double vMm) const;
    bool refuse(bool vBad, const std::string& vWhy);

    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    int lLeftPort;
    int lRightPort;
    PilotGeometry lGeometry;
    double lSpeed;
    double lTurnSpeed;
    double lAcceleration = 0;
    // The odometry: the pose, and the counts it was last brought up to (each count and the
    // degrees it was taken on by).
    Pose lPose;
    bool lCounted = false;
    std::int32_t lLeftCount = 0;
    std::int32_t lRightCount = 0;
    double lLeftAhead = 0;
    double lRightAhead = 0;
    // The move in hand.
    int lPending = 0;
    std::int32_t lLeftFrom = 0;
    std::int32_t lRightFrom = 0;
    struct Goal {
        int port = 0;
        std::int32_t target = 0;
        int power = 0;
        std::uint8_t regulation = 0;
        int rampSpan = 0;
        int runLimit = 0;
    };
    std::array<Goal, 2> lGoals{};
};

} // namespace Ostrel

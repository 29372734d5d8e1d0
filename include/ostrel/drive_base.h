#pragma once

#include <ostrel/export.h>

#include <ostrel/motor.h>
#include <ostrel/output_state.h>

#include <cstdint>
#include <optional>

namespace Ostrel {

class Block;

/// Two motors of one brick driving a two-wheeled robot as a synchronized pair: the brick keeps
/// the wheels in step (REGULATION_MODE_MOTOR_SYNC), so the robot runs straight, and a turn
/// ratio splits their speeds the way the firmware does.
///
/// Turn ratio: -100 to 100; 0 drives straight, positive turns right: clockwise seen from
/// above, driving forward or backward (forward the right wheel is slowed, backward the left).
/// 50 about stops the slowed wheel, 100 runs the wheels against each other (a spin in place).
/// The firmware counts the ratio by port order: driving forward, a positive ratio slows the
/// lower-numbered port (backward the higher one), so the pair turns towards the lower port's
/// side. The drive base sends the ratio as it is when the right wheel is on the lower port and
/// turned round when the left wheel is, so "right" is right on a brick either way.
///
/// Power: -100 to 100, negative drives backward. Degrees count the wheel that is not slowed; a
/// limited move ends both wheels together, and the slowed wheel's TachoCount then reads as the
/// other's (the firmware's doing).
///
/// A start sends five telegrams: it resets both wheels' BlockTachoCount (the firmware keeps the
/// pair in step by their difference), lets the right wheel coast out of sync mode (else the
/// firmware would hold the left wheel's new move against the right one's last, reached,
/// target and end it at once), then sets both. A stop sends one per motor. None wants a reply. Power, turn
/// ratio or degrees out of range are refused before anything is sent: the call returns -1 and
/// the transport's lastOutcome() (BadRequest) says why. Otherwise calls return 1, or -1
/// without transport.
///
/// The motors are the drive base's own, on the Block's transport; they are not attached to
/// the Block's port map.
///
/// Thread safety: as the Block whose transport it uses.
class OSTREL_API DriveBase {
public:
    /// A drive base on two different output ports (0 to 2) of vBlock. nullopt when a port is
    /// out of range or both are the same (the Block's transport's lastOutcome() says which).
    static std::optional<DriveBase> create(const Block& vBlock, int vLeftPort, int vRightPort);

    /// Drives until told otherwise.
    int drive(int vPower, int vTurnRatio = 0);
    /// Drives until the wheel that is not slowed has turned vDegrees (1 or more), then both
    /// coast.
    int driveDegrees(int vPower, int vTurnRatio, int vDegrees);
    /// Spins in place, clockwise for positive power, anticlockwise for negative.
    int spin(int vPower);
    /// Spins in place until each wheel has turned vDegrees (1 or more).
    int spinDegrees(int vPower, int vDegrees);
    /// Stops both wheels, braking (holding) or coasting.
    int stop(bool vBrake = false);
    /// Sets both wheels' RotationCount and BlockTachoCount to 0.
    int resetCounters();

    /// Waits for the pair as Motor::waitUntilDone() does for one motor, watching the wheel that
    /// is not slowed. With holdAtEnd, both wheels brake and hold once done.
    MoveResult waitUntilDone(const MoveWait& vWait = MoveWait{});

    Motor& left() { return lLeft; }
    Motor& right() { return lRight; }

private:
    DriveBase(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vLeftPort,
              int vRightPort);
    int start(int vPower, int vTurnRatio, int vDegrees);
    void resetCount(int vPort, std::uint8_t vWhich);

    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    Motor lLeft;
    Motor lRight;
    int lLeftPort;
    int lRightPort;
    int lLeadPort; // the wheel not slowed in the last move
};

} // namespace Ostrel

#pragma once

#include <ostrel/output_state.h>
#include <ostrel/rotation.h>
#include <ostrel/serial_communication.h>

#include "devices/motor/output_request.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Ostrel {

/// One wheel (or motor) a move brings onto a rotation count of its own.
struct ApproachWheel {
    int port = 0;
    /// RotationCount where the wheel is to stop.
    std::int32_t target = 0;
    /// Power of the running phase, -100 to 100 but not 0: its sign is the way to the target.
    int power = 0;
    /// The regulation and turn ratio of the running phase, kept by the ramp down so that a
    /// synchronized pair slows down still in step.
    std::uint8_t regulation = Regulation::kMotorSpeed;
    std::uint8_t turnRatio = 0;
    /// Degrees of the way left to the ramp down once the running phase ends (0: none, the wheel
    /// brakes as that phase ends).
    int rampSpan = 0;
    /// When the move starts with a ramp up (RAMPUP over that many degrees, sent by the caller):
    /// the running phase's limit, sent once the ramp up ends. 0: the move starts running.
    int runLimit = 0;
};

/// How a move that ends on target ended, and each wheel's last state.
struct ApproachEnd {
    MoveEnd end = MoveEnd::Done;
    std::array<OutputState, 2> states{};
};

/// Drives one or two wheels onto their targets with the firmware's own means, as a move that
/// ends within a degree or two whatever its power.
///
/// The first phase is the caller's: a running phase to a tacho limit rampSpan() short of the
/// target (run(), or phase() after followCount()), or a RAMPUP first when the wheel has a
/// runLimit. From then on the approach watches each wheel, polling more often as it nears the
/// end of the phase in hand. A little before the running phase ends (as long before as the
/// telegrams take on the link; both wheels of a synchronized pair together) the wheel gets a
/// RAMPDOWN over the rest of the way: the firmware slows it by position, and counts the ramp's
/// limit on from the running phase's target, so the end is where the limits say whatever the
/// link's delay. The ramp ends a little short, by what the wheel runs on until the brake
/// request that follows comes. Once the wheels are at rest a short, slow correction move takes
/// each to its target where needed, a few times at most; its limit counts from where the wheel
/// stands, as a telegram without a limit first makes the firmware's target follow the count.
class TargetApproach {
public:
    TargetApproach(Comm::SerialCommunication& vCommunication, const ApproachWheel* vWheels,
                   std::size_t vCount, const RotateOptions& vOptions);

    /// Degrees short of the target where the running phase of a move at vPower hands over to
    /// the ramp down, given the time one exchange takes on the link.
    static int rampSpan(int vPower, std::chrono::microseconds vExchangeTime);

    /// The power a move of vDegrees runs at when asked for vPower: lower for a move too short
    /// to leave room for the ramp down at vPower. Signed as vPower.
    static int fittingPower(int vPower, int vDegrees, std::chrono::microseconds vExchangeTime);

    /// Sends a running phase to vPort: vPower (signed), speed-regulated, for vLimit degrees
    /// counted from where the wheel stands (followCount() first).
    static void run(Comm::SerialCommunication& vCommunication, int vPort, int vPower, int vLimit);

    /// The request of one phase of vWheel's move: vRunState at the wheel's power, regulation
    /// and turn ratio, braking between pulses, for vLimit degrees on from the firmware's target.
    static OutputRequest::Settings phase(const ApproachWheel& vWheel, std::uint8_t vRunState,
                                         int vLimit);

    /// Makes the firmware's tacho target of vPort follow its count (a telegram with no limit,
    /// at the least power, which the next telegram replaces).
    static void followCount(Comm::SerialCommunication& vCommunication, int vPort, int vDirection);

    /// Watches the running phase the caller started, then brings every wheel onto its target.
    /// Cancelled through the transport's Cancellation: the wheels brake, then coast, and the
    /// end is Failed with lastOutcome() Cancelled.
    ApproachEnd finish();

private:
    struct Wheel {
        ApproachWheel goal;
        int stage = 0;
        bool rampedUp = false;
        OutputState state;
        std::chrono::microseconds lastMoved{0};
        std::chrono::microseconds polled{0};
        double speed = 0; // degrees per second between the last two polls
    };

    bool poll(ApproachEnd& vEnd);
    void runOnFromRampUp();
    bool rampIsDue(const Wheel& vWheel) const;
    int runOn(double vSpeed) const;
    bool waitAWhile(std::chrono::microseconds vDuration);
    bool runPhases(ApproachEnd& vEnd);
    bool correct(bool& vOnTarget);
    std::chrono::microseconds nextPollIn() const;
    void stopAll(bool vCoast);
    void stopCancelled();
    MoveEnd overrun(std::chrono::microseconds vNow) const;

    Comm::SerialCommunication& lCommunication;
    std::array<Wheel, 2> lWheels{};
    std::size_t lCount = 0;
    const RotateOptions& lOptions; // the caller's, for the time of finish()
    std::chrono::microseconds lStart{0};
    std::chrono::microseconds lExchange{0};
    bool lGaveUp = false; // RotateOptions::onPoll said to stop
};

} // namespace Ostrel

#pragma once

#include <ostrel/hitechnic_sensors.h>

#include <cstdint>
#include <memory>

namespace Ostrel {

/// One of a Power Functions receiver's two outputs: A (the red plug) or B (the blue one).
enum class PfOutput { A = 0, B = 1 };

/// What a combo direct command does with one output.
enum class PfDirect { Float = 0, Forward = 1, Backward = 2, Brake = 3 };

/// HiTechnic IRLink (NIL1046): sends LEGO Power Functions commands, so that a brick drives
/// Power Functions motors through an IR receiver set to channel 1 to 4. Each command is one
/// I2C write: the message coded into the link's transmit buffer, its length, the Power
/// Functions mode and the start, all in one transaction. The link tells nothing back: neither
/// that a receiver heard it nor when its transmission ended.
///
/// A receiver may miss a message, so LEGO's own transmitters send each one five times, the
/// second and third 5 message times (16 ms each) after the one before, the fourth and fifth
/// 6 + 2 x channel message times after. setRepeats() does the same: the identical message
/// (same toggle bit, so it counts as one command) written again at those start-to-start times
/// of the brick's clock. No register of the link is documented to say that a transmission
/// ended, so nothing is polled: those gaps are several message times long.
/// Combo modes time out: a receiver stops both outputs 1.2 s after the last message it heard,
/// so a caller that wants them to keep running sends the command again within that time.
/// Single output PWM has no such timeout.
class OSTREL_API HiTechnicIrLink : public HiTechnicSensor {
public:
    /// For setSpeeds(): brakes that output (then lets it float) in place of a speed.
    static constexpr int kBrake = 8;

    HiTechnicIrLink(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    /// Single output mode: `vSpeed` -7 (full backward) to 7 (full forward) on one output; 0
    /// lets it float. The receiver keeps it until told otherwise. False for a channel outside
    /// 1 to 4 or a speed outside -7 to 7 (nothing is sent), or when the link did not take it.
    bool setMotor(int vChannel, PfOutput vOutput, int vSpeed);
    /// Single output mode: brakes one output.
    bool brakeMotor(int vChannel, PfOutput vOutput);
    /// Combo direct mode: both outputs in one command, full power. Times out (see above).
    bool setOutputs(int vChannel, PfDirect vA, PfDirect vB);
    /// Combo PWM mode: both outputs in one command, each at a speed -7 to 7 (0 floats) or
    /// kBrake. Times out (see above). False, with nothing sent, for a speed outside those.
    bool setSpeeds(int vChannel, int vSpeedA, int vSpeedB);
    /// How many times each command is sent, 1 (the default) to 5 (as LEGO's transmitters do);
    /// false, and no change, outside that.
    bool setRepeats(int vRepeats);
    int repeats() const { return lRepeats; }
    /// The 16-bit Power Functions message last sent (nibbles: toggle/escape/channel, mode,
    /// data, check; in combo PWM mode address/escape/channel, B, A, check); -1 before the first.
    int lastMessage() const { return lLastMessage; }

private:
    bool send(int vChannel, std::uint8_t vFirst, std::uint8_t vSecond, std::uint8_t vThird,
              bool vToggled);

    // For the brick's clock between repeats.
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    bool lToggle = false;
    int lRepeats = 1;
    int lLastMessage = -1;
};

} // namespace Ostrel

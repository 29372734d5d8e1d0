#pragma once

#include <ostrel/hitechnic_sensors.h>

#include <cstdint>

namespace Ostrel {

/// One of a Power Functions receiver's two outputs: A (the red plug) or B (the blue one).
enum class PfOutput { A = 0, B = 1 };

/// What a combo direct command does with one output.
enum class PfDirect { Float = 0, Forward = 1, Backward = 2, Brake = 3 };

/// HiTechnic IRLink (NIL1046): sends LEGO Power Functions commands, so that a brick drives
/// Power Functions motors through an IR receiver set to channel 1 to 4. Each command is one
/// I2C write: the message coded into the link's transmit buffer, its length, the Power
/// Functions mode and the start, all in one transaction. It sends each command once; the
/// link tells nothing back.
class OSTREL_API HiTechnicIrLink : public HiTechnicSensor {
public:
    HiTechnicIrLink(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    /// Single output mode: `vSpeed` -7 (full backward) to 7 (full forward) on one output; 0
    /// lets it float. The receiver keeps it until told otherwise. False for a channel outside
    /// 1 to 4 or a speed outside -7 to 7 (nothing is sent), or when the link did not take it.
    bool setMotor(int vChannel, PfOutput vOutput, int vSpeed);
    /// Single output mode: brakes one output.
    bool brakeMotor(int vChannel, PfOutput vOutput);
    /// Combo direct mode: both outputs in one command. The receiver stops them again unless
    /// the command is repeated within about a second (its guard against a lost signal).
    bool setOutputs(int vChannel, PfDirect vA, PfDirect vB);
    /// The 16-bit Power Functions message last sent (nibbles: toggle/escape/channel, mode,
    /// data, check); -1 before the first.
    int lastMessage() const { return lLastMessage; }

private:
    bool send(int vChannel, std::uint8_t vMode, std::uint8_t vData, bool vToggled);

    bool lToggle = false;
    int lLastMessage = -1;
};

} // namespace Ostrel

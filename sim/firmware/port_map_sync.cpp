/*
 * Translates between the simulated ports and the IO maps of the input and output modules, which
 * hold one fixed-size record per port. layOutPortMap() rebuilds the records from the ports' state.
 * takePortMap() goes the other way after a host's write: it compares or decodes each record,
 * applies it to the port or motor, and then lays the map out again, so that the map shows what was
 * really applied. Both do nothing for other modules, which isPortModule() lets a caller tell
 * apart.
 */
#include "firmware/port_map_sync.h"

#include "protocol/bytes.h"
#include "protocol/port_io_maps.h"

#include <algorithm>

namespace Sim {
namespace {

namespace In = Ostrel::PortMaps::Input;
namespace Out = Ostrel::PortMaps::Output;
using Ostrel::Bytes::low8;
using Ostrel::Bytes::putS32;
using Ostrel::Bytes::putU16;

// What the output module starts with and a host may change by writing its map: the
// regulation's gains, the absolute regulation's limits and its period.
constexpr std::uint8_t kRegP = 96;
constexpr std::uint8_t kRegI = 32;
constexpr std::uint8_t kRegD = 32;
constexpr std::uint8_t kMaxSpeed = 80;
constexpr std::uint8_t kMaxAcceleration = 20;
constexpr std::uint8_t kRegulationMs = 100;

// The output flags' update bits.
constexpr std::uint8_t kUpdateMode = 0x01;
constexpr std::uint8_t kUpdateSpeed = 0x02;
constexpr std::uint8_t kUpdateTachoLimit = 0x04;
constexpr std::uint8_t kUpdateResetCount = 0x08;
constexpr std::uint8_t kUpdateResetBlockCount = 0x20;
constexpr std::uint8_t kUpdateResetRotationCount = 0x40;

// Expects a module that firmwareModule() knows, since its result is dereferenced unchecked; the
// callers here pass just the input and output modules.
std::vector<std::uint8_t>& mapOf(BrickState& vState, std::uint32_t vModule) {
    return ioMapOf(vState, *firmwareModule(vModule));
}

void layOutInputs(BrickState& vState, std::chrono::microseconds vNow) {
    std::vector<std::uint8_t>& lMap = mapOf(vState, Ostrel::PortMaps::kInputModule);
    for (std::size_t lPort = 0; lPort < vState.inputs.size(); ++lPort) {
        InputPort& lInput = vState.inputs[lPort];
        // Read before the record is filled: the call takes the port as non-const and may update
        // it, and lastBoolean below has to belong to the same reading.
        const InputValues lValues = readInput(lInput, vNow);
        std::uint8_t* lRecord = lMap.data() + lPort * In::kStride;
        // Clears the bytes that none of the fields below fill.
        std::fill_n(lRecord, In::kStride, 0);
        putU16(lRecord + In::kRaw, lValues.raw);
        putU16(lRecord + In::kNormalized, lValues.normalized);
        // The cast keeps the bit pattern, so a scaled value of -1 is stored as 0xFFFF and
        // takeInputs() reads it back as -1.
        putU16(lRecord + In::kScaled, static_cast<std::uint16_t>(lValues.scaled));
        lRecord[In::kType] = lInput.type;
        lRecord[In::kMode] = lInput.mode;
        lRecord[In::kBoolean] = lInput.lastBoolean ? 1 : 0;
        // The map holds the opposite of the valid flag: 1 while the reading cannot be used yet.
        lRecord[In::kInvalid] = lValues.valid ? 0 : 1;
    }
}

void layOutOutputs(BrickState& vState) {
    std::vector<std::uint8_t>& lMap = mapOf(vState, Ostrel::PortMaps::kOutputModule);
    for (std::size_t lPort = 0; lPort < vState.motors.size(); ++lPort) {
        const MotorModel& lMotor = vState.motors[lPort];
        const OutputCommand& lCommand = lMotor.lastCommand();
        std::uint8_t* lRecord = lMap.data() + lPort * Out::kStride;
        // Also clears the update flags. Without this, flags a host wrote once would be applied
        // again at its next write to the map.
        std::fill_n(lRecord, Out::kStride, 0);
        putS32(lRecord + Out::kTachoCount, lMotor.tachoCount());
        putS32(lRecord + Out::kBlockTachoCount, lMotor.blockTachoCount());
        putS32(lRecord + Out::kRotationCount, lMotor.rotationCount());
        putS32(lRecord + Out::kTachoLimit, static_cast<std::int32_t>(lCommand.tachoLimit));
        lRecord[Out::kMode] = lCommand.mode;
        lRecord[Out::kPower] = low8(lCommand.power);
        // An idle motor reports an actual power of 0, even though the power field above still
        // shows what was last commanded.
        lRecord[Out::kActualPower] = low8(lMotor.actualRunState() == 0 ? 0 : lMotor.setPower());
        lRecord[Out::kRegP] = kRegP;
        lRecord[Out::kRegI] = kRegI;
        lRecord[Out::kRegD] = kRegD;
        lRecord[Out::kRunState] = lMotor.actualRunState();
        lRecord[Out::kRegulation] = lCommand.regulation;
        lRecord[Out::kTurnRatio] = low8(lCommand.turnRatio);
        lRecord[Out::kMaxSpeed] = kMaxSpeed;
        lRecord[Out::kMaxAcceleration] = kMaxAcceleration;
    }
    // The period belongs to the module and not to a port, so its offset counts from the start of
    // the map.
    lMap[Out::kRegulationTime] = kRegulationMs;
}

// Input records carry no update flags, so a change is found by comparing type and mode with the
// port's own.
void takeInputs(BrickState& vState, std::chrono::microseconds vNow) {
    const std::vector<std::uint8_t>& lMap = mapOf(vState, Ostrel::PortMaps::kInputModule);
    for (std::size_t lPort = 0; lPort < vState.inputs.size(); ++lPort) {
        InputPort& lInput = vState.inputs[lPort];
        const std::uint8_t* lRecord = lMap.data() + lPort * In::kStride;
        // Writing back the same type and mode must not set the port up again, which would make its
        // reading invalid until it settles.
        if (lRecord[In::kType] != lInput.type || lRecord[In::kMode] != lInput.mode) {
            setInputMode(vState, static_cast<int>(lPort), lRecord[In::kType], lRecord[In::kMode],
                         vNow);
        }
        // Comes after setInputMode(), so that a value written together with a new mode is the one
        // that stays. It is taken for every port; where the host left the field alone, the map
        // still holds the value last laid out.
        lInput.lastScaled = static_cast<std::int16_t>(Ostrel::Bytes::s16(lRecord + In::kScaled));
    }
}

// Works by the flags alone: a record whose flags are 0 changes nothing, whatever its other fields
// hold. With flags 0x0E the count is reset first, then speed and limit go out in one command.
void takeOutputs(BrickState& vState, std::chrono::microseconds vNow) {
    const std::vector<std::uint8_t>& lMap = mapOf(vState, Ostrel::PortMaps::kOutputModule);
    for (std::size_t lPort = 0; lPort < vState.motors.size(); ++lPort) {
        const std::uint8_t* lRecord = lMap.data() + lPort * Out::kStride;
        const std::uint8_t lFlags = lRecord[Out::kFlags];
        // The reset comes first, so that a limit sent with it counts from 0.
        if ((lFlags & kUpdateResetCount) != 0) {
            vState.motors[lPort].resetTachoCount();
        }
        // Any one of the three flags sends the whole command. Fields the host did not touch come
        // from the map as last laid out, so a write of power with only the speed flag repeats the
        // previous mode, regulation and run state.
        if ((lFlags & (kUpdateMode | kUpdateSpeed | kUpdateTachoLimit)) != 0) {
            OutputCommand lCommand;
            lCommand.power = Ostrel::Bytes::s8(lRecord[Out::kPower]);
            lCommand.mode = lRecord[Out::kMode];
            lCommand.regulation = lRecord[Out::kRegulation];
            lCommand.turnRatio = Ostrel::Bytes::s8(lRecord[Out::kTurnRatio]);
            lCommand.runState = lRecord[Out::kRunState];
            lCommand.tachoLimit = Ostrel::Bytes::u32(lRecord + Out::kTachoLimit);
            // Goes through sync with all the motors, not straight to this one as the resets do.
            vState.sync.command(vState.motors, static_cast<std::uint8_t>(lPort), lCommand, vNow);
        }
        // The two position resets follow the command: true picks the block count, false the
        // rotation count.
        if ((lFlags & kUpdateResetBlockCount) != 0) {
            vState.motors[lPort].resetPosition(true);
        }
        if ((lFlags & kUpdateResetRotationCount) != 0) {
            vState.motors[lPort].resetPosition(false);
        }
    }
}

} // namespace

bool isPortModule(std::uint32_t vModule) {
    return vModule == Ostrel::PortMaps::kInputModule || vModule == Ostrel::PortMaps::kOutputModule;
}

void layOutPortMap(BrickState& vState, std::uint32_t vModule, std::chrono::microseconds vNow) {
    if (vModule == Ostrel::PortMaps::kInputModule) {
        layOutInputs(vState, vNow);
    } else if (vModule == Ostrel::PortMaps::kOutputModule) {
        layOutOutputs(vState);
    }
}

void takePortMap(BrickState& vState, std::uint32_t vModule, std::chrono::microseconds vNow) {
    if (vModule == Ostrel::PortMaps::kInputModule) {
        takeInputs(vState, vNow);
    } else if (vModule == Ostrel::PortMaps::kOutputModule) {
        takeOutputs(vState, vNow);
    }
    // Replaces what the host wrote to fields that are only reported, such as the tacho counts, and
    // clears the update flags just handled.
    layOutPortMap(vState, vModule, vNow);
}

} // namespace Sim

// A whole-brick snapshot from the input and output modules' IO maps.
#include <ostrel/block.h>
#include <ostrel/outcome.h>

#include "devices/motor/output_request.h"
#include "devices/sensor/input_request.h"
#include "protocol/bytes.h"
#include "protocol/port_io_maps.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Ostrel {
namespace {

namespace In = PortMaps::Input;
namespace Out = PortMaps::Output;

// The brick stores an invalid flag, which is turned round here: 0 means valid. The port is unused,
// since InputValues does not carry one, but the parameter is needed because readPorts calls both
// decoders in the same way.
InputValues decodeInput(int /*vPort*/, const std::uint8_t* vRecord) {
    InputValues lValues;
    lValues.valid = vRecord[In::kInvalid] == 0;
    lValues.type = vRecord[In::kType];
    lValues.mode = vRecord[In::kMode];
    lValues.raw = static_cast<int>(Bytes::u16(vRecord + In::kRaw));
    lValues.normalized = static_cast<int>(Bytes::u16(vRecord + In::kNormalized));
    lValues.scaled = Bytes::s16(vRecord + In::kScaled);
    return lValues;
}

// Power, turn ratio and the three counts are decoded as signed, so that negative values survive;
// the tacho limit is unsigned.
OutputState decodeOutput(int vPort, const std::uint8_t* vRecord) {
    OutputState lState;
    lState.port = vPort;
    lState.power = Bytes::s8(vRecord[Out::kPower]);
    lState.mode = vRecord[Out::kMode];
    lState.regulation = vRecord[Out::kRegulation];
    lState.turnRatio = Bytes::s8(vRecord[Out::kTurnRatio]);
    lState.runState = vRecord[Out::kRunState];
    lState.tachoLimit = Bytes::u32(vRecord + Out::kTachoLimit);
    lState.tachoCount = Bytes::s32(vRecord + Out::kTachoCount);
    lState.blockTachoCount = Bytes::s32(vRecord + Out::kBlockTachoCount);
    lState.rotationCount = Bytes::s32(vRecord + Out::kRotationCount);
    return lState;
}

// Reads the ports' records from one module's IO map, or, when the brick answers READ IO MAP
// with a status of its own or with less than the records, port by port with `vAsk`. False
// when the brick could not be asked.
template <std::size_t Stride, typename Value, std::size_t Ports, typename Decode, typename Ask>
bool readPorts(Comm::SerialCommunication& vCommunication, std::uint32_t vModule,
               std::array<Value, Ports>& vValues, Decode vDecode, Ask vAsk) {
    std::array<std::uint8_t, Stride * Ports> lMap{};
    // This shared pointer has no owner behind it: it points at vCommunication but will not delete
    // it when the temporary goes. The caller's reference has to stay valid for the call, which it
    // does.
    const int lRead = BrickModules(std::shared_ptr<Comm::SerialCommunication>(
                                       std::shared_ptr<void>(), &vCommunication))
                          .readIoMap(vModule, 0, lMap.data(), static_cast<int>(lMap.size()));
    if (lRead == static_cast<int>(lMap.size())) {
        for (std::size_t lPort = 0; lPort < Ports; ++lPort) {
            // The records lie one after another from offset 0, so port 2 starts at 2 * Stride.
            vValues[lPort] = vDecode(static_cast<int>(lPort), &lMap[lPort * Stride]);
        }
        return true;
    }
    // Without a status from the brick the link itself failed, and asking port by port would not
    // help. A short read is not negative, so it passes on to the loop below.
    if (lRead < 0 && vCommunication.lastOutcome().code != Comm::OutcomeCode::BrickStatus) {
        return false;
    }
    for (std::size_t lPort = 0; lPort < Ports; ++lPort) {
        const auto lAsked = vAsk(vCommunication, static_cast<int>(lPort));
        if (!lAsked) {
            // Ports before the failing one have already been stored, so vValues is not to be used
            // after false.
            return false;
        }
        vValues[lPort] = *lAsked;
    }
    return true;
}

// How long after SETINPUTMODE the brick clears a port's invalid flag, by the input type it
// reports: its sound types wait for the amplifier, its color types for the lamp's calibration.
std::chrono::milliseconds settleTime(int vInputType) {
    constexpr int kSoundDb = 0x07;
    constexpr int kSoundDba = 0x08;
    constexpr int kColorFull = 0x0D;
    constexpr int kColorNone = 0x11;
    if (vInputType == kSoundDb || vInputType == kSoundDba) {
        return std::chrono::milliseconds(300);
    }
    // The range includes both ends, that is types 13 to 17.
    if (vInputType >= kColorFull && vInputType <= kColorNone) {
        return std::chrono::milliseconds(400);
    }
    return std::chrono::milliseconds(20);
}

// Used from the second round on, when the settle time has already been waited out.
constexpr std::chrono::milliseconds kValidPoll{10};

} // namespace

// Waits for the ports that have a sensor registered in lSensorMap; with none, it returns true
// without asking the brick. False covers a failed read, a passed deadline and a cancelled wait.
bool Block::waitUntilInputsValid(std::chrono::milliseconds vBound) {
    std::vector<int> lPorts;
    {
        // The lock covers just the copying of port numbers, so it is not held during the telegrams
        // and waits that follow. A sensor added later is not waited for in this call.
        std::lock_guard<std::mutex> lLock(lPortsMutex);
        for (const auto& [lPort, lSensor] : lSensorMap) {
            // The numbers are used below as indexes into lInputs, so any outside its range must be
            // left out.
            if (lPort >= 0 && lPort < BrickSnapshot::kInputs) {
                lPorts.push_back(lPort);
            }
        }
    }
    if (lPorts.empty()) {
        return true;
    }
    // The deadline is measured on the link's own clock, the one read again in the loop.
    const auto lGiveUpAt = lCommunication->brickTime() + vBound;
    for (bool lFirst = true;; lFirst = false) {
        std::array<InputValues, BrickSnapshot::kInputs> lInputs{};
        if (!readPorts<In::kStride>(*lCommunication, PortMaps::kInputModule, lInputs, decodeInput,
                                    InputRequest::read)) {
            return false;
        }
        std::chrono::microseconds lWait{0};
        for (const int lPort : lPorts) {
            if (!lInputs[lPort].valid) {
                // The slowest port decides the wait. If a sound input and an ordinary one are both
                // invalid in the first round, the wait is 300 ms, and later rounds wait 10 ms.
                lWait = std::max<std::chrono::microseconds>(
                    lWait, lFirst ? settleTime(lInputs[lPort].type) : kValidPoll);
            }
        }
        // Each wait that can be chosen is above zero, so zero here means that no port was invalid.
        if (lWait.count() == 0) {
            return true;
        }
        const auto lNow = lCommunication->brickTime();
        // The test comes after the read, so even a bound of 0 gives the inputs one chance to be
        // found valid.
        if (lNow >= lGiveUpAt) {
            return false;
        }
        // The wait is cut to the time left: with 4 ms to go it lasts 4 ms instead of 10, and one
        // more read follows before giving up. A false result is recorded as a cancellation.
        if (!lCommunication->letTimePass(
                std::min<std::chrono::microseconds>(lWait, lGiveUpAt - lNow))) {
            lCommunication->recordCancelled();
            return false;
        }
    }
}

std::optional<BrickSnapshot> Block::snapshot() {
    BrickSnapshot lSnapshot;
    // Inputs and outputs come from separate requests, inputs first, so the two halves are not from
    // the same instant. If the inputs fail, the outputs are not asked for, and a failure in either
    // half yields no snapshot at all.
    if (!readPorts<In::kStride>(*lCommunication, PortMaps::kInputModule, lSnapshot.inputs,
                                decodeInput, InputRequest::read) ||
        !readPorts<Out::kStride>(*lCommunication, PortMaps::kOutputModule, lSnapshot.outputs,
                                 decodeOutput, OutputRequest::read)) {
        return std::nullopt;
    }
    return lSnapshot;
}

} // namespace Ostrel

// The system calls, sorted by the module they reach; each answers in its first argument.
#include "vm/system_calls.h"

#include "firmware/brick_state.h"
#include "firmware/module_io_maps.h"
#include "vm/dataspace.h"
#include "vm/opcodes.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// Status values a system call leaves in its first argument.
constexpr std::int8_t kErrInvalidPort = -16;
constexpr std::int8_t kErrInvalidQueue = -18;
constexpr std::int8_t kErrInvalidSize = -19;
constexpr std::int8_t kErrChannelNotReady = -32;
constexpr std::int8_t kErrChannelInvalid = -33;
constexpr std::uint8_t kMailboxEmpty = 0x40;
constexpr std::int8_t kDatalogWrapped = 0x10; // an entry nobody read was dropped
constexpr std::size_t kDatalogDepth = 30;
constexpr std::size_t kMaxDatalog = 60;
constexpr std::size_t kMaxMessage = 59; // with its NUL
constexpr std::size_t kMailboxDepth = 5;
constexpr std::uint8_t kSoundIdle = 0x00;
constexpr std::uint8_t kSoundBusy = 0x02;
constexpr std::uint8_t kSoundTone = 0x03;
constexpr std::uint8_t kSoundStop = 0x04;
constexpr std::uint32_t kFirstRandom = 0x2545F491u;

// The conversion sign-extends: -32 becomes 0xFFFFFFE0, which is still -32 when the program reads
// its argument as a signed byte or word.
std::uint32_t status(std::int8_t vStatus) { return static_cast<std::uint32_t>(vStatus); }

// The three I2C calls share this test: the port must be set to a low-speed type and its input must
// be valid at `vNow`, so a port just configured can still be refused.
bool isI2cReady(const InputPort& vPort, std::chrono::microseconds vNow) {
    return isLowSpeedType(vPort.type) && isInputValid(vPort, vNow);
}

} // namespace

// The seed depends on the start tick alone, so a program started at the same tick draws the same
// random numbers.
SystemCalls::SystemCalls(std::uint32_t vStartTick)
    : lStartTick(vStartTick), lRandom(kFirstRandom ^ vStartTick) {}

// Two results travel separately: the return value tells the interpreter whether the program may go
// on, while refusals the program can handle, such as a bad port or size, go into `vArg[0]` with
// kNoError returned.
int SystemCalls::call(Dataspace& vData, BrickState& vState, std::uint32_t vTick,
                      std::uint16_t vCall, const std::uint16_t* vArg) {
    // The shape has one letter per argument, 'a' for an array. Testing these before the dispatch
    // lets the handlers below use vectorOf() without looking for vector 0, which stands for no
    // storage.
    const char* lShape = callShapeOf(vCall);
    for (std::size_t lEach = 0; lShape[lEach] != '\0'; ++lEach) {
        if (lShape[lEach] == 'a' && vData.vectorOf(vArg[lEach]) == 0) {
            return kErrInstr;
        }
    }
    // This relies on the numbering of the opcodes: the file calls must stay the lowest ones, up to
    // kFileDelete.
    if (vCall <= kFileDelete) {
        return fileCall(vData, vState, vCall, vArg);
    }
    switch (vCall) {
    case kDrawText:
    case kDrawPoint:
    case kDrawLine:
    case kDrawCircle:
    case kDrawRect:
    case kSetScreenMode: return screenCall(vData, vState, vCall, vArg);
    case kSoundPlayFile:
    case kSoundPlayTone:
    case kSoundGetState:
    case kSoundSetState: return soundCall(vData, vState, vTick, vCall, vArg);
    case kLowSpeedWrite:
    case kLowSpeedRead:
    case kLowSpeedStatus: return lowSpeedCall(vData, vState, vTick, vCall, vArg);
    case kMessageWrite:
    case kMessageRead: return messageCall(vData, vState, vCall, vArg);
    case kIoMapRead:
    case kIoMapWrite: return ioMapCall(vData, vState, vCall, vArg);
    case kReadButton:
        // A press on the virtual brick is over as soon as it is made: nothing is held down.
        vData.set(vArg[0], vData.get(vArg[1]) < 4 ? 0u : status(kErrInvalidPort));
        // Both outputs are cleared even when the button number was refused.
        vData.set(vArg[2], 0);
        vData.set(vArg[3], 0);
        return kNoError;
    case kRandomNumber:
        // A xorshift step on state kept between calls. From a state other than zero it never
        // reaches zero, where it would stick.
        lRandom ^= lRandom << 13;
        lRandom ^= lRandom >> 17;
        lRandom ^= lRandom << 5;
        // The low 16 bits are read as signed, so the answer spans -32768 to 32767; 0xFFFF gives
        // -1.
        vData.set(vArg[0], static_cast<std::uint32_t>(static_cast<std::int16_t>(lRandom & 0xFFFF)));
        return kNoError;
    case kGetStartTick: vData.set(vArg[0], lStartTick); return kNoError;
    case kKeepAlive:
        vState.lastKeepAlive = std::chrono::milliseconds(vTick);
        // The answer slot carries the sleep limit in milliseconds here, not a status.
        vData.set(vArg[0], vState.sleepLimitMs);
        return kNoError;
    case kSetSleepTimeout:
        vState.sleepLimitMs = vData.get(vArg[1]);
        vData.set(vArg[0], kNoError);
        return kNoError;
    case kDatalogWrite: {
        const ArrayVector& lEntry = vData.vector(vData.vectorOf(vArg[1]));
        // Only byte arrays of up to 60 elements are logged; an empty one passes and becomes an
        // empty entry.
        if (lEntry.count > kMaxDatalog || lEntry.elementSize != 1) {
            vData.set(vArg[0], status(kErrInvalidSize));
            return kNoError;
        }
        std::int8_t lStatus = kNoError;
        // Dropping the oldest entry first keeps the log at 30. The new entry is stored all the
        // same, and the status only reports the loss.
        if (vState.datalog.size() == kDatalogDepth) {
            vState.datalog.pop_front();
            lStatus = kDatalogWrapped;
        }
        const std::uint8_t* lBytes = vData.bytes(lEntry.offset);
        vState.datalog.emplace_back(lBytes, lBytes + lEntry.count);
        vData.set(vArg[0], status(lStatus));
        return kNoError;
    }
    default: return kErrInstr;
    }
}

// Tones and files share the single slot `lastTone`, so each new sound replaces the one before; a
// non-empty file name is what later tells a file from a tone.
int SystemCalls::soundCall(Dataspace& vData, BrickState& vState, std::uint32_t vTick,
                           std::uint16_t vCall, const std::uint16_t* vArg) {
    const auto lNow = std::chrono::milliseconds(vTick);
    switch (vCall) {
    case kSoundPlayTone: {
        // Both numbers are cut to 16 bits, so 65536 becomes 0.
        Tone lTone = makeTone(static_cast<int>(vData.get(vArg[1]) & 0xFFFF),
                              static_cast<int>(vData.get(vArg[2]) & 0xFFFF), lNow);
        lTone.loop = vData.get(vArg[3]) != 0;
        vState.lastTone = lTone;
        vData.set(vArg[0], kNoError);
        return kNoError;
    }
    case kSoundPlayFile: {
        Tone lSound;
        lSound.startedAt = lNow;
        lSound.file = vData.cString(vArg[1]);
        lSound.loop = vData.get(vArg[2]) != 0;
        vState.lastTone = lSound;
        vData.set(vArg[0], kNoError);
        return kNoError;
    }
    case kSoundGetState: {
        // A tone of 500 ms started at 1000 reads idle at 1000, tone from 1001 to 1499 and idle
        // from 1500. A looping tone has no such end. A file has no length here, so it reads busy
        // only when it loops, until it is stopped.
        std::uint8_t lSoundState = kSoundIdle;
        // The sound module takes a request on its pass after the command module's, so in the
        // millisecond of the request it still reports what it did before.
        if (vState.lastTone && !vState.lastTone->stopped &&
            std::chrono::duration_cast<std::chrono::milliseconds>(vState.lastTone->startedAt) !=
                lNow) {
            const Tone& lTone = *vState.lastTone;
            if (!lTone.file.empty()) {
                lSoundState = lTone.loop ? kSoundBusy : kSoundIdle;
            } else if (lTone.loop ||
                       lTone.startedAt + std::chrono::milliseconds(lTone.duration) > lNow) {
                lSoundState = kSoundTone;
            }
        }
        vData.set(vArg[0], lSoundState);
        vData.set(vArg[1], 0);
        return kNoError;
    }
    default:
        // Only the stop value has an effect. The sound is marked rather than erased, so `lastTone`
        // still holds what was played.
        if (vData.get(vArg[1]) == kSoundStop && vState.lastTone) {
            vState.lastTone->stopped = true;
        }
        vData.set(vArg[0], kSoundIdle);
        return kNoError;
    }
}

int SystemCalls::lowSpeedCall(Dataspace& vData, BrickState& vState, std::uint32_t vTick,
                              std::uint16_t vCall, const std::uint16_t* vArg) {
    const auto lNow = std::chrono::milliseconds(vTick);
    const std::uint32_t lPortNumber = vData.get(vArg[1]);
    if (lPortNumber >= vState.inputs.size()) {
        vData.set(vArg[0], status(kErrChannelInvalid));
        return kNoError;
    }
    InputPort& lPort = vState.inputs[lPortNumber];
    // Status is answered before the buffer is looked at, because `vArg[2]` is a number to fill in
    // for this call and an array for the other two.
    if (vCall == kLowSpeedStatus) {
        vData.set(vArg[0], isI2cReady(lPort, lNow)
                               ? status(static_cast<std::int8_t>(lPort.i2c.status()))
                               : status(kErrChannelNotReady));
        vData.set(vArg[2], lPort.i2c.bytesReady());
        return kNoError;
    }
    // Only the low byte counts: 0x105 asks for 5 bytes, 256 for none.
    const std::uint32_t lLength = vData.get(vArg[3]) & 0xFF;
    const ArrayVector& lBuffer = vData.vector(vData.vectorOf(vArg[2]));
    // For a read, the buffer's present size is checked too, although it is about to be resized.
    if (lLength > I2cPort::kMaxData || lBuffer.count > I2cPort::kMaxData) {
        vData.set(vArg[0], status(kErrInvalidSize));
        return kNoError;
    }
    if (!isI2cReady(lPort, lNow)) {
        vData.set(vArg[0], status(kErrChannelNotReady));
        return kNoError;
    }
    if (vCall == kLowSpeedWrite) {
        const std::uint8_t* lBytes = vData.bytes(lBuffer.offset);
        // This hands over a copy of the bytes and the reply length expected; the reply is
        // collected by a separate read call.
        const std::uint8_t lStatus = lPort.i2c.start(
            std::vector<std::uint8_t>(lBytes, lBytes + lBuffer.count), lLength, lNow);
        vData.set(vArg[0], status(static_cast<std::int8_t>(lStatus)));
        return kNoError;
    }
    // Refusing before takeReceived() leaves the bytes that have come in where they are, so the
    // program can ask again.
    if (lPort.i2c.bytesReady() < lLength) {
        vData.set(vArg[0], status(kErrChannelNotReady));
        return kNoError;
    }
    const std::vector<std::uint8_t> lRead = lPort.i2c.takeReceived();
    const int lStatus = vData.resize(vArg[2], 0, lLength);
    if (lStatus != kNoError) {
        return lStatus;
    }
    // The vector is looked up again because resize() can move the array's storage, which would
    // leave an earlier offset stale.
    std::copy_n(lRead.begin(), lLength, vData.bytes(vData.vector(vData.vectorOf(vArg[2])).offset));
    vData.set(vArg[0], kNoError);
    return kNoError;
}

int SystemCalls::messageCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                             const std::uint16_t* vArg) {
    const std::uint32_t lQueue = vData.get(vArg[1]);
    if (vCall == kMessageWrite) {
        const ArrayVector& lMessage = vData.vector(vData.vectorOf(vArg[2]));
        // The queue is tested first, so a bad queue hides a bad size.
        if (lQueue >= vState.mailboxes.size()) {
            vData.set(vArg[0], status(kErrInvalidQueue));
        } else if (lMessage.count > kMaxMessage || lMessage.elementSize != 1) {
            vData.set(vArg[0], status(kErrInvalidSize));
        } else {
            // The mailbox keeps a message without its final NUL, as one from the host.
            const char* lBytes = reinterpret_cast<const char*>(vData.bytes(lMessage.offset));
            std::deque<std::string>& lQueueOut = vState.mailboxes[lQueue];
            // A full mailbox loses its oldest message, and unlike the datalog the status does not
            // say so.
            if (lQueueOut.size() == kMailboxDepth) {
                lQueueOut.pop_front();
            }
            // The last byte is dropped whatever it is: an array of 3 holding "hi" and its NUL is
            // kept as 2 characters. The test for zero stops an empty array's count from wrapping
            // below 0.
            lQueueOut.emplace_back(lBytes, lMessage.count > 0 ? lMessage.count - 1 : 0);
            vData.set(vArg[0], kNoError);
        }
        return kNoError;
    }
    // With nothing to deliver the buffer is still set to an empty string, so no earlier message is
    // mistaken for a new one; if that fails, its error is returned.
    if (lQueue >= vState.mailboxes.size() || vState.mailboxes[lQueue].empty()) {
        vData.set(vArg[0],
                  lQueue >= vState.mailboxes.size() ? status(kErrInvalidQueue) : kMailboxEmpty);
        return vData.setString(vArg[3], "", 0);
    }
    std::deque<std::string>& lMessages = vState.mailboxes[lQueue];
    const int lStatus =
        vData.setString(vArg[3], lMessages.front().data(), lMessages.front().size());
    if (lStatus != kNoError) {
        return lStatus;
    }
    // A message is removed only on request and only after it was copied, so a zero here peeks and
    // a failed copy loses nothing.
    if (vData.get(vArg[2]) != 0) {
        lMessages.pop_front();
    }
    vData.set(vArg[0], kNoError);
    return kNoError;
}

int SystemCalls::ioMapCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                           const std::uint16_t* vArg) {
    const bool lRead = vCall == kIoMapRead;
    const std::string lName = vData.cString(vArg[1]);
    const FirmwareModule* lModule = nullptr;
    // The search runs to the end, so the last module of a given name would win.
    for (std::size_t lEach = 0; lEach < firmwareModuleCount(); ++lEach) {
        if (lName == firmwareModules()[lEach].name) {
            lModule = &firmwareModules()[lEach];
        }
    }
    if (lModule == nullptr) {
        vData.set(vArg[0], static_cast<std::uint32_t>(kErrArg));
        return kNoError;
    }
    // The map is laid out afresh for writes too, so the bytes around the written range are current
    // when takeModuleMap() runs.
    layOutModuleMap(vState, lModule->id);
    std::vector<std::uint8_t>& lMap = ioMapOf(vState, *lModule);
    const std::uint32_t lOffset = vData.get(vArg[2]) & 0xFFFF;
    // A read carries a byte count in argument 3, which moves its buffer to 4; a write takes its
    // count from the array itself.
    const std::size_t lBuffer = vArg[lRead ? 4 : 3];
    const std::uint32_t lBytes =
        lRead ? vData.get(vArg[3]) & 0xFFFF : vData.vector(vData.vectorOf(lBuffer)).count;
    // The range may end exactly at the map's end: in a map of 100 bytes, offset 96 takes 4 bytes
    // but not 5. Elements must be single bytes, as the copies below count bytes.
    if (lOffset + lBytes > lMap.size() || vData.vector(vData.vectorOf(lBuffer)).elementSize != 1) {
        vData.set(vArg[0], static_cast<std::uint32_t>(kErrArg));
        return kNoError;
    }
    if (lRead) {
        const int lStatus = vData.resize(lBuffer, 0, lBytes);
        if (lStatus != kNoError) {
            return lStatus;
        }
        // The offset is fetched only after the resize, which can move the storage.
        std::memcpy(vData.bytes(vData.vector(vData.vectorOf(lBuffer)).offset),
                    lMap.data() + lOffset, lBytes);
    } else {
        std::memcpy(lMap.data() + lOffset,
                    vData.bytes(vData.vector(vData.vectorOf(lBuffer)).offset), lBytes);
        // The copy alone changes only the map; this carries the new bytes into the brick's state.
        takeModuleMap(vState, lModule->id);
    }
    vData.set(vArg[0], kNoError);
    return kNoError;
}

} // namespace Vm
} // namespace Sim

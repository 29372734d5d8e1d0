// What a program does to the brick around it: motors, sensors, the screen, sound, mailboxes
// and the other system calls, all through the same models the direct commands use.
#include "vm/program.h"

#include "firmware/brick_state.h"
#include "firmware/lcd_canvas.h"
#include "firmware/lcd_font.h"
#include "firmware/module_io_maps.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// The output module's fields, in the order the instructions number them.
enum OutputField : std::uint16_t {
    kOutFlags = 0,
    kOutMode = 1,
    kOutSpeed = 2,
    kOutActualSpeed = 3,
    kOutTachoCount = 4,
    kOutTachoLimit = 5,
    kOutRunState = 6,
    kOutTurnRatio = 7,
    kOutRegMode = 8,
    // The numbers 9 to 12 have no name here: getOutput answers them with 0 and setOutput ignores
    // them.
    kOutBlockTachoCount = 13,
    kOutRotationCount = 14,
};
// getInput answers each of these, while setInput acts on the type, the mode and the scaled value
// alone.
enum InputField : std::uint16_t {
    kInType = 0,
    kInMode = 1,
    kInRaw = 2,
    kInNormalized = 3,
    kInScaled = 4,
    kInInvalid = 5,
};
// What a program's update flags ask the output module to take.
constexpr std::uint8_t kUpdateMode = 0x01;
constexpr std::uint8_t kUpdateSpeed = 0x02;
constexpr std::uint8_t kUpdateTachoLimit = 0x04;
constexpr std::uint8_t kResetBlockCount = 0x20;
constexpr std::uint8_t kResetRotationCount = 0x40;

// The system calls this brick has, by number.
enum SystemCall : std::uint16_t {
    // The highest of the file calls. systemCall passes numbers up to this one to fileCall before
    // its own switch, which therefore has no case for it.
    kFileDelete = 8,
    kSoundPlayFile = 9,
    kSoundPlayTone = 10,
    kSoundGetState = 11,
    kSoundSetState = 12,
    kDrawText = 13,
    kDrawPoint = 14,
    kDrawLine = 15,
    kDrawCircle = 16,
    kDrawRect = 17,
    kSetScreenMode = 19,
    kReadButton = 20,
    kLowSpeedWrite = 21,
    kLowSpeedRead = 22,
    kLowSpeedStatus = 23,
    kRandomNumber = 24,
    kGetStartTick = 25,
    kMessageWrite = 26,
    kMessageRead = 27,
    kKeepAlive = 31,
    kIoMapRead = 32,
    kIoMapWrite = 33,
    kDatalogWrite = 44,
    kSetSleepTimeout = 46,
};

// Status values a system call leaves in its first argument.
constexpr std::int8_t kErrInvalidPort = -16;
// These are signed so that the cast to 32 bits extends the sign: -18 reaches the argument as
// 0xFFFFFFEE, which still reads as -18 in a signed entry of any width.
constexpr std::int8_t kErrInvalidQueue = -18;
constexpr std::int8_t kErrInvalidSize = -19;
constexpr std::int8_t kErrChannelNotReady = -32;
constexpr std::int8_t kErrChannelInvalid = -33;
constexpr std::uint8_t kMailboxEmpty = 0x40;
constexpr std::int8_t kDatalogWrapped = 0x10; // an entry nobody read was dropped
constexpr std::size_t kDatalogDepth = 30;
constexpr std::size_t kMaxDatalog = 60;
constexpr std::size_t kMaxMessage = 59; // with its NUL
// Sizes the fixed argument array in systemCall, which refuses a larger cluster before filling it.
constexpr std::size_t kMaxArguments = 16;
constexpr std::uint8_t kSoundIdle = 0x00;
constexpr std::uint8_t kSoundBusy = 0x02;
constexpr std::uint8_t kSoundTone = 0x03;
constexpr std::uint8_t kSoundStop = 0x04;
// Programs count rows from the bottom and the canvas from the top, so a row is turned over as kTop
// - y: row 0 of a program is the canvas's last one.
constexpr int kTop = LcdCanvas::kHeight - 1;

// Lines drawn as the firmware draws them, from (vX1, vY1) to (vX2, vY2) inclusive.
void drawLine(LcdCanvas& vCanvas, int vX1, int vY1, int vX2, int vY2) {
    const int lDx = vX2 - vX1;
    const int lDy = vY2 - vY1;
    // The distances are doubled so that half of one, the starting offset of the error term, is
    // still a whole number.
    const int lAx = std::abs(lDx) * 2;
    const int lAy = std::abs(lDy) * 2;
    const int lSx = (lDx > 0) - (lDx < 0);
    const int lSy = (lDy > 0) - (lDy < 0);
    int lX = vX1;
    int lY = vY1;
    // The longer axis moves one pixel each round, and lD tells when the shorter one follows. From
    // (0,0) to (4,2), lAx is 8, lAy is 4 and lD starts at 0, which gives (0,0), (1,1), (2,1),
    // (3,2), (4,2).
    if (lAx > lAy) {
        for (int lD = lAy - lAx / 2;; lX += lSx, lD += lAy) {
            vCanvas.setPixel(lX, kTop - lY, true);
            // Tested after the pixel and before the step, so the end point is drawn and the loop
            // can't run past it.
            if (lX == vX2) {
                return;
            }
            if (lD >= 0) {
                lY += lSy;
                lD -= lAx;
            }
        }
    }
    // Takes the steep lines, the exact diagonals and the single point. With both distances 0 the
    // first pixel is already the end, so the steps of 0 are never used.
    for (int lD = lAx - lAy / 2;; lY += lSy, lD += lAx) {
        vCanvas.setPixel(lX, kTop - lY, true);
        if (lY == vY2) {
            return;
        }
        if (lD >= 0) {
            lX += lSx;
            lD -= lAy;
        }
    }
}

// Walks a quarter of the circle from (0, radius) down to (radius, 0) and mirrors each point into
// the other three quarters. Radius 2 visits (0,2), (1,2), (2,1) and (2,0); radius 0 draws just the
// centre.
void drawCircle(LcdCanvas& vCanvas, int vCx, int vCy, int vRadius) {
    int lX = 0;
    int lY = vRadius;
    // Holds (lX+1)² + (lY-1)² - radius², which says whether the diagonal neighbour lies inside
    // (negative) or outside the circle. At the start that is 1 + (radius-1)² - radius², or 2 * (1
    // - radius). Each branch below must add the matching difference after it has moved, or the
    // curve drifts.
    int lError = 2 * (1 - vRadius);
    while (lY >= 0) {
        vCanvas.setPixel(vCx + lX, kTop - (vCy + lY), true);
        vCanvas.setPixel(vCx - lX, kTop - (vCy - lY), true);
        vCanvas.setPixel(vCx + lX, kTop - (vCy - lY), true);
        vCanvas.setPixel(vCx - lX, kTop - (vCy + lY), true);
        // With the diagonal neighbour inside, a step sideways is taken if it lies closer to the
        // circle; with it outside, a step down is taken on the same ground. In the remaining cases
        // the diagonal step is best.
        if (lError < 0 && 2 * lError + 2 * lY - 1 <= 0) {
            ++lX;
            lError += 2 * lX + 1;
        } else if (lError > 0 && 2 * lError - 2 * lX - 1 > 0) {
            --lY;
            lError += 1 - 2 * lY;
        } else {
            ++lX;
            --lY;
            lError += 2 * lX - 2 * lY + 2;
        }
    }
}

// Text goes on the 8-pixel line that holds `vY` (counted from the bottom), cell by cell, and
// stops before a cell that would reach the right edge.
void drawText(std::uint8_t* vScreen, int vX, int vY, const char* vText) {
    const unsigned lLine = (static_cast<unsigned>(kTop - static_cast<std::uint8_t>(vY)) & 0xF8) / 8;
    if (lLine >= LcdCanvas::kHeight / 8) {
        return;
    }
    unsigned lX = static_cast<std::uint8_t>(vX);
    for (const char* lChar = vText; *lChar != '\0'; ++lChar) {
        // A cell that would end exactly at the width is refused as well. Since lX starts as a
        // byte, a vX of -1 counts as column 255.
        if (lX + LcdFont::kAdvance >= LcdCanvas::kWidth) {
            return;
        }
        const auto& lGlyph = LcdFont::glyph(*lChar);
        // A screen byte holds eight rows of one column, so a text line is kWidth bytes long. The
        // glyph replaces what was there rather than being drawn over it, and the column after it
        // is cleared as a gap.
        std::uint8_t* lCell = vScreen + lLine * LcdCanvas::kWidth + lX;
        std::copy(lGlyph.begin(), lGlyph.end(), lCell);
        lCell[LcdFont::kGlyphWidth] = 0;
        lX += LcdFont::kAdvance;
    }
}

// A field the output module keeps as a signed byte.
int signedByte(std::uint32_t vValue) {
    // The bits above the low byte are dropped: 0x9C gives 156 - 256 = -100, while 0x64 stays 100.
    return static_cast<int>(vValue & 0xFF) - ((vValue & 0x80) != 0 ? 0x100 : 0);
}

// Guards all three low-speed calls. When it fails they put kErrChannelNotReady into argument 0 and
// the program goes on.
bool isI2cReady(const InputPort& vPort, std::chrono::microseconds vNow) {
    return isLowSpeedType(vPort.type) && isInputValid(vPort, vNow);
}

} // namespace

// ---- Outputs and inputs ---------------------------------------------------------------------

void Program::setOutput(BrickState&, std::uint32_t vPort, std::uint16_t vField,
                        std::uint32_t vValue) {
    // Only stores the field; the motor learns of it in applyOutput. The port is used as an index
    // without a test here, so the caller must pass one that lOutputs has.
    Output& lOutput = lOutputs[vPort];
    switch (vField) {
    case kOutFlags: lOutput.flags = static_cast<std::uint8_t>(vValue); break;
    case kOutMode: lOutput.mode = static_cast<std::uint8_t>(vValue); break;
    case kOutSpeed: lOutput.power = signedByte(vValue); break;
    case kOutTachoLimit: lOutput.tachoLimit = vValue; break;
    case kOutRunState: lOutput.runState = static_cast<std::uint8_t>(vValue); break;
    case kOutTurnRatio: lOutput.turnRatio = signedByte(vValue); break;
    case kOutRegMode: lOutput.regulation = static_cast<std::uint8_t>(vValue); break;
    default: break; // read-only or not modelled: the write is taken and has no effect
    }
}

// Hands the stored fields to the motor model, as far as the flags ask for it. Until then getOutput
// still answers with the motor's last command, except for the flags, which it takes from the
// stored fields.
void Program::applyOutput(BrickState& vState, std::uint32_t vPort) {
    Output& lOutput = lOutputs[vPort];
    const auto lNow = std::chrono::milliseconds(lTick);
    MotorModel& lMotor = vState.motors[vPort];
    // The resets come ahead of the command, so an update that asks for both starts its movement
    // from the cleared count.
    if (lOutput.flags & kResetBlockCount) {
        lMotor.resetPosition(true);
    }
    if (lOutput.flags & kResetRotationCount) {
        lMotor.resetPosition(false);
    }
    // Any one of the three bits sends the whole stored command: with kUpdateSpeed alone, a changed
    // mode or tacho limit goes along too. Flags that hold just resets send no command.
    if (lOutput.flags & (kUpdateMode | kUpdateSpeed | kUpdateTachoLimit)) {
        OutputCommand lCommand;
        lCommand.power = lOutput.power;
        lCommand.mode = lOutput.mode;
        lCommand.regulation = lOutput.regulation;
        lCommand.turnRatio = lOutput.turnRatio;
        lCommand.runState = lOutput.runState;
        lCommand.tachoLimit = lOutput.tachoLimit;
        vState.sync.command(vState.motors, static_cast<std::uint8_t>(vPort), lCommand, lNow);
    }
    // The output module takes the update and clears the flags.
    lOutput.flags = 0;
}

// Signed values are returned as their 32-bit pattern, so a power of -100 comes back as 0xFFFFFF9C.
// A port or field that doesn't exist reads as 0.
std::uint32_t Program::getOutput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField) {
    if (vPort >= lOutputs.size()) {
        return 0;
    }
    const MotorModel& lMotor = vState.motors[vPort];
    const OutputCommand& lCommand = lMotor.lastCommand();
    switch (vField) {
    case kOutFlags: return lOutputs[vPort].flags;
    case kOutMode: return lCommand.mode;
    case kOutSpeed: return static_cast<std::uint32_t>(lCommand.power);
    case kOutActualSpeed:
        // An idle motor reports 0 here even though its last command still holds a power, which
        // kOutSpeed goes on showing.
        return static_cast<std::uint32_t>(lMotor.actualRunState() ? lCommand.power : 0);
    case kOutTachoCount: return static_cast<std::uint32_t>(lMotor.tachoCount());
    case kOutTachoLimit: return lCommand.tachoLimit;
    case kOutRunState: return lMotor.actualRunState();
    case kOutTurnRatio: return static_cast<std::uint32_t>(lCommand.turnRatio);
    case kOutRegMode: return lCommand.regulation;
    case kOutBlockTachoCount: return static_cast<std::uint32_t>(lMotor.blockTachoCount());
    case kOutRotationCount: return static_cast<std::uint32_t>(lMotor.rotationCount());
    default: return 0;
    }
}

std::uint32_t Program::getInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField) {
    if (vPort >= vState.inputs.size()) {
        return 0;
    }
    InputPort& lPort = vState.inputs[vPort];
    const auto lNow = std::chrono::milliseconds(lTick);
    switch (vField) {
    case kInType: return lPort.type;
    case kInMode: return lPort.mode;
    default: break;
    }
    // The type and the mode have been answered above without sampling. The other fields sample the
    // port first, and the reading is then made for that same millisecond.
    sampleInput(lPort, lNow);
    const InputValues lValues = readInput(lPort, lNow);
    switch (vField) {
    case kInRaw: return lValues.raw;
    case kInNormalized: return lValues.normalized;
    case kInScaled: return static_cast<std::uint32_t>(lValues.scaled);
    // Turned round for the program, which sees 1 while the value can't be used yet.
    case kInInvalid: return lValues.valid ? 0 : 1;
    default: return 0;
    }
}

void Program::setInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                       std::uint32_t vValue) {
    if (vPort >= vState.inputs.size()) {
        return;
    }
    InputPort& lPort = vState.inputs[vPort];
    const auto lNow = std::chrono::milliseconds(lTick);
    const auto lByte = static_cast<std::uint8_t>(vValue);
    // Writing the type the port already has does nothing, so a program can repeat it without the
    // port being configured anew.
    if (vField == kInType && lByte != lPort.type) {
        // Has to be worked out before configureInput is given the new type, since it compares with
        // the old one. The sonar is powered up only on the change to a nine-volt type, not on a
        // change between two of them.
        const bool lNewNineVolt = isNineVoltType(lByte) && !isNineVoltType(lPort.type);
        configureInput(lPort, lByte, lPort.mode, lNow);
        if (lNewNineVolt && lPort.device == Device::Ultrasonic) {
            lPort.sonar.powerUp(obstacleDistance(vState, static_cast<int>(vPort)), lNow);
        }
    } else if (vField == kInMode) {
        lPort.mode = lByte;
    } else if (vField == kInScaled) {
        // Keeps the low 16 bits as a signed number: 0xFFFF is stored as -1.
        lPort.lastScaled = static_cast<std::int16_t>(vValue);
    }
}

// ---- System calls ---------------------------------------------------------------------------

void Program::prepareScreen(BrickState& vState, std::uint32_t vOptions) {
    // The first drawing takes the screen over from the brick's menus, cleared.
    if (!lDrew) {
        // Stays set until kSetScreenMode gives the screen back; the drawing after that takes it
        // over and clears it again.
        lDrew = true;
        vState.menu.programScreen = true;
        vOptions |= 1;
    }
    // Either of the two low bits clears the whole screen before the drawing, and the other bits
    // are ignored. With options 0, a later drawing is added to what is there.
    if (vOptions & 0x03) {
        LcdCanvas(screenMemory(vState)).clear();
    }
}

// Checks the arguments against one letter each: 's' a scalar, 'a' an array, and any other letter,
// written 'p', a point. The count must match exactly, so "spas" needs four. Element sizes are not
// looked at; a call that needs bytes tests elementSize itself.
bool Program::shaped(const std::uint16_t* vArg, std::size_t vCount, const char* vShape) {
    if (std::strlen(vShape) != vCount) {
        return false;
    }
    for (std::size_t lEach = 0; lEach < vCount; ++lEach) {
        const std::uint8_t lType = typeOf(vArg[lEach]);
        // An array whose vector index is 0 doesn't fit. A point is a cluster of exactly two
        // members, neither an array nor a cluster, so its coordinates sit in the two entries right
        // after it, where lX and lY read them.
        const bool lFits =
            vShape[lEach] == 's' ? (lType >= kUByte && lType <= kSLong) || lType == kFloat
            : vShape[lEach] == 'a'
                ? lType == kArray && vectorOf(vArg[lEach]) != 0
                : lType == kCluster && lImage.toc[vArg[lEach]].offset == 2 &&
                      typeOf(vArg[lEach] + 1u) != kArray && typeOf(vArg[lEach] + 1u) != kCluster &&
                      typeOf(vArg[lEach] + 2u) != kArray && typeOf(vArg[lEach] + 2u) != kCluster;
        if (!lFits) {
            return false;
        }
    }
    return true;
}

// Collects the entries of the argument cluster, then runs the call. Two kinds of failure are kept
// apart: a returned error code goes to the interpreter, while a status in argument 0 is for the
// program, which carries on.
int Program::systemCall(BrickState& vState, std::uint16_t vCall, std::uint16_t vArguments) {
    const std::size_t lCount = lImage.toc[vArguments].offset;
    if (lCount > kMaxArguments) {
        return kErrInstr;
    }
    std::array<std::uint16_t, kMaxArguments> lArg{};
    // Members are found with nextEntry because one may span several entries: a point at entry 12
    // has its coordinates at 13 and 14, so the next argument is 15.
    std::size_t lMember = vArguments + 1u;
    for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
        if (!isEntry(lMember)) {
            return kErrInstr;
        }
        lArg[lEach] = static_cast<std::uint16_t>(lMember);
        lMember = nextEntry(lImage.toc, lMember);
    }
    const auto lShaped = [&](const char* vShape) { return shaped(lArg.data(), lCount, vShape); };
    if (vCall <= kFileDelete) {
        return fileCall(vState, vCall, lArg.data(), lCount);
    }
    // Takes the argument's position, not its entry, and is valid only where the shape has a 'p'.
    // Coordinates are cut to signed 16 bits, so 0xFFFF is -1.
    const auto lX = [&](std::size_t vPoint) {
        return static_cast<std::int16_t>(get(lArg[vPoint] + 1u));
    };
    const auto lY = [&](std::size_t vPoint) {
        return static_cast<std::int16_t>(get(lArg[vPoint] + 2u));
    };
    const auto lNow = std::chrono::milliseconds(lTick);

    switch (vCall) {
    case kMessageWrite: {
        if (!lShaped("ssa")) {
            return kErrInstr;
        }
        const std::uint32_t lQueue = get(lArg[1]);
        const DopeVector& lMessage = lVectors[vectorOf(lArg[2])];
        if (lQueue >= vState.mailboxes.size()) {
            set(lArg[0], static_cast<std::uint32_t>(kErrInvalidQueue));
        } else if (lMessage.count > kMaxMessage || lMessage.elementSize != 1) {
            set(lArg[0], static_cast<std::uint32_t>(kErrInvalidSize));
        } else {
            // The mailbox keeps a message without its final NUL, as one from the host.
            const char* lBytes = reinterpret_cast<const char*>(lMemory.data() + lMessage.offset);
            std::deque<std::string>& lQueueOut = vState.mailboxes[lQueue];
            // A mailbox holds five messages. Writing a sixth drops the oldest and still succeeds,
            // so A to E followed by F leaves B to F.
            if (lQueueOut.size() == 5) {
                lQueueOut.pop_front();
            }
            // "Hi" arrives with a count of 3 and is stored as 2 bytes. The test for 0 keeps an
            // empty array from giving a length below zero, which would wrap to a huge one.
            lQueueOut.emplace_back(lBytes, lMessage.count > 0 ? lMessage.count - 1 : 0);
            set(lArg[0], kNoError);
        }
        return kGo;
    }
    case kDatalogWrite: {
        if (!lShaped("sa")) {
            return kErrInstr;
        }
        const DopeVector& lEntry = lVectors[vectorOf(lArg[1])];
        // An entry that is too long is refused before the queue is touched, so it never costs an
        // older one.
        if (lEntry.count > kMaxDatalog || lEntry.elementSize != 1) {
            set(lArg[0], static_cast<std::uint32_t>(kErrInvalidSize));
            return kGo;
        }
        std::int8_t lStatus = kNoError;
        // The new entry is stored in this case too; the status merely tells the program that the
        // oldest was lost. Unlike a message, an entry keeps all its bytes, a final NUL included.
        if (vState.datalog.size() == kDatalogDepth) {
            vState.datalog.pop_front();
            lStatus = kDatalogWrapped;
        }
        const std::uint8_t* lBytes = lMemory.data() + lEntry.offset;
        vState.datalog.emplace_back(lBytes, lBytes + lEntry.count);
        set(lArg[0], static_cast<std::uint32_t>(lStatus));
        return kGo;
    }
    case kMessageRead: {
        if (!lShaped("sssa")) {
            return kErrInstr;
        }
        const std::uint32_t lQueue = get(lArg[1]);
        // The range test comes first because the second one indexes the mailboxes. In both cases
        // the program's string is emptied, so an earlier message can't be taken for a new one.
        if (lQueue >= vState.mailboxes.size() || vState.mailboxes[lQueue].empty()) {
            set(lArg[0], lQueue >= vState.mailboxes.size()
                             ? static_cast<std::uint32_t>(kErrInvalidQueue)
                             : kMailboxEmpty);
            return setString(lArg[3], "", 0);
        }
        std::deque<std::string>& lMessages = vState.mailboxes[lQueue];
        // The message is copied before it is removed, so it stays in the mailbox if the string
        // can't be set.
        const int lStatus = setString(lArg[3], lMessages.front().data(), lMessages.front().size());
        if (lStatus != kNoError) {
            return lStatus;
        }
        // With 0 in argument 2 the program just looks: the next read gets the same message.
        if (get(lArg[2]) != 0) {
            lMessages.pop_front();
        }
        set(lArg[0], kNoError);
        return kGo;
    }
    case kDrawText:
        if (!lShaped("spas")) {
            return kErrInstr;
        }
        // Must come before the drawing, since it may clear the screen.
        prepareScreen(vState, get(lArg[3]));
        drawText(screenMemory(vState), lX(1), lY(1), cString(lArg[2]));
        set(lArg[0], kNoError);
        return kGo;
    case kDrawPoint:
        if (!lShaped("sps")) {
            return kErrInstr;
        }
        prepareScreen(vState, get(lArg[2]));
        LcdCanvas(screenMemory(vState)).setPixel(lX(1), kTop - lY(1), true);
        set(lArg[0], kNoError);
        return kGo;
    case kDrawLine:
    case kDrawRect: {
        if (!lShaped("spps")) {
            return kErrInstr;
        }
        prepareScreen(vState, get(lArg[3]));
        LcdCanvas lCanvas(screenMemory(vState));
        if (vCall == kDrawLine) {
            drawLine(lCanvas, lX(1), lY(1), lX(2), lY(2));
        } else {
            // The second point is the size; the corners are the point and point plus size.
            const int lLeft = lX(1), lBottom = lY(1);
            const int lRight = lLeft + lX(2), lTopEdge = lBottom + lY(2);
            // A point of (10,5) with size (20,8) has its corners at (10,5) and (30,13), so it is
            // 21 pixels wide. A negative size works as well, because drawLine steps in either
            // direction.
            drawLine(lCanvas, lLeft, lTopEdge, lRight, lTopEdge);
            drawLine(lCanvas, lRight, lTopEdge, lRight, lBottom);
            drawLine(lCanvas, lRight, lBottom, lLeft, lBottom);
            drawLine(lCanvas, lLeft, lBottom, lLeft, lTopEdge);
        }
        set(lArg[0], kNoError);
        return kGo;
    }
    case kDrawCircle: {
        if (!lShaped("spss")) {
            return kErrInstr;
        }
        prepareScreen(vState, get(lArg[3]));
        LcdCanvas lCanvas(screenMemory(vState));
        // The radius is cut to a byte, so 256 counts as 0 and draws a single pixel.
        drawCircle(lCanvas, lX(1), lY(1), static_cast<std::uint8_t>(get(lArg[2])));
        set(lArg[0], kNoError);
        return kGo;
    }
    case kSetScreenMode:
        if (!lShaped("ss")) {
            return kErrInstr;
        }
        // Mode 0 gives the screen back to the brick's menus.
        if (get(lArg[1]) == 0 && lDrew) {
            lDrew = false;
            vState.menu.programScreen = false;
            vState.menu.drawn.clear();
        }
        set(lArg[0], kNoError);
        return kGo;
    case kSoundPlayTone: {
        if (!lShaped("sssss")) {
            return kErrInstr;
        }
        Tone lTone = makeTone(static_cast<int>(get(lArg[1]) & 0xFFFF),
                              static_cast<int>(get(lArg[2]) & 0xFFFF), lNow);
        lTone.loop = get(lArg[3]) != 0;
        // There is one slot for sound: a new tone or file replaces the one before it instead of
        // waiting for it.
        vState.lastTone = lTone;
        set(lArg[0], kNoError);
        return kGo;
    }
    case kSoundPlayFile: {
        if (!lShaped("sass")) {
            return kErrInstr;
        }
        Tone lSound;
        lSound.startedAt = lNow;
        // A name that isn't empty is what marks the sound as a file for kSoundGetState. Whether
        // such a file exists is not looked at here.
        lSound.file = cString(lArg[1]);
        lSound.loop = get(lArg[2]) != 0;
        vState.lastTone = lSound;
        set(lArg[0], kNoError);
        return kGo;
    }
    case kSoundGetState: {
        if (!lShaped("ss")) {
            return kErrInstr;
        }
        std::uint8_t lSoundState = kSoundIdle;
        // The sound module takes a request on its pass after the command module's, so in the
        // millisecond of the request it still reports what it did before.
        const auto lTick = [](std::chrono::microseconds vTime) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(vTime);
        };
        // Both times are cut to whole milliseconds before they are compared. A tone of 100 ms
        // started at 5 still reads as idle at 5, as a tone from 6 to 104, and as idle again from
        // 105.
        if (vState.lastTone && !vState.lastTone->stopped &&
            lTick(vState.lastTone->startedAt) != lTick(lNow)) {
            const Tone& lTone = *vState.lastTone;
            if (!lTone.file.empty()) {
                // A file's length is not known here, so a looping file is busy until it is stopped
                // and one played once reads as idle.
                lSoundState = lTone.loop ? kSoundBusy : kSoundIdle;
            } else if (lTone.loop ||
                       lTone.startedAt + std::chrono::milliseconds(lTone.duration) > lNow) {
                lSoundState = kSoundTone;
            }
        }
        set(lArg[0], lSoundState);
        set(lArg[1], 0);
        return kGo;
    }
    case kSoundSetState:
        if (!lShaped("sss")) {
            return kErrInstr;
        }
        // Stopping is the one state with an effect; other values are accepted and change nothing.
        if (get(lArg[1]) == kSoundStop && vState.lastTone) {
            vState.lastTone->stopped = true;
        }
        set(lArg[0], kSoundIdle);
        return kGo;
    // Button numbers 0 to 3 are taken and others get kErrInvalidPort. The two results are set to 0
    // either way.
    case kReadButton:
        if (!lShaped("sssss")) {
            return kErrInstr;
        }
        // A press on the virtual brick is over as soon as it is made: nothing is held down.
        set(lArg[0], get(lArg[1]) < 4 ? 0u : static_cast<std::uint32_t>(kErrInvalidPort));
        set(lArg[2], 0);
        set(lArg[3], 0);
        return kGo;
    case kLowSpeedWrite:
    case kLowSpeedRead:
    case kLowSpeedStatus: {
        // The status call has three arguments and returns before the length and the buffer are
        // read, so lArg[3] is not used for it.
        if (!lShaped(vCall == kLowSpeedStatus ? "sss" : "ssas")) {
            return kErrInstr;
        }
        const std::uint32_t lPortNumber = get(lArg[1]);
        if (lPortNumber >= vState.inputs.size()) {
            set(lArg[0], static_cast<std::uint32_t>(kErrChannelInvalid));
            return kGo;
        }
        InputPort& lPort = vState.inputs[lPortNumber];
        if (vCall == kLowSpeedStatus) {
            set(lArg[0], isI2cReady(lPort, lNow) ? static_cast<std::uint32_t>(
                                                       static_cast<std::int8_t>(lPort.i2c.status()))
                                                 : static_cast<std::uint32_t>(kErrChannelNotReady));
            set(lArg[2], lPort.i2c.bytesReady());
            return kGo;
        }
        const std::uint32_t lLength = get(lArg[3]) & 0xFF;
        const DopeVector& lBuffer = lVectors[vectorOf(lArg[2])];
        // Both limits hold for reading too: an array already longer than kMaxData is refused, even
        // though a read would resize it.
        if (lLength > I2cPort::kMaxData || lBuffer.count > I2cPort::kMaxData) {
            set(lArg[0], static_cast<std::uint32_t>(kErrInvalidSize));
            return kGo;
        }
        if (!isI2cReady(lPort, lNow)) {
            set(lArg[0], static_cast<std::uint32_t>(kErrChannelNotReady));
            return kGo;
        }
        // A write starts the transfer and returns at once. The program then asks for the status
        // until enough bytes are ready and fetches them with a read.
        if (vCall == kLowSpeedWrite) {
            const std::uint8_t* lBytes = lMemory.data() + lBuffer.offset;
            const std::uint8_t lStatus = lPort.i2c.start(
                std::vector<std::uint8_t>(lBytes, lBytes + lBuffer.count), lLength, lNow);
            set(lArg[0], static_cast<std::uint32_t>(static_cast<std::int8_t>(lStatus)));
            return kGo;
        }
        // Tested before takeReceived, so bytes that arrived early stay in the port and the program
        // can ask again. It also makes sure that the copy below finds lLength bytes.
        if (lPort.i2c.bytesReady() < lLength) {
            set(lArg[0], static_cast<std::uint32_t>(kErrChannelNotReady));
            return kGo;
        }
        const std::vector<std::uint8_t> lRead = lPort.i2c.takeReceived();
        // The array gets exactly the length asked for, with no NUL added as a file read does.
        const int lStatus = resize(lArg[2], 0, lLength);
        if (lStatus != kNoError) {
            return lStatus;
        }
        std::copy_n(lRead.begin(), lLength, lMemory.begin() + lVectors[vectorOf(lArg[2])].offset);
        set(lArg[0], kNoError);
        return kGo;
    }
    case kRandomNumber:
        if (!lShaped("s")) {
            return kErrInstr;
        }
        // A xorshift generator: the same starting value gives the same sequence on each run. A
        // state of 0 would stay 0, so lRandom has to start from something else. The program gets
        // the low 16 bits as a signed number, from -32768 to 32767.
        lRandom ^= lRandom << 13;
        lRandom ^= lRandom >> 17;
        lRandom ^= lRandom << 5;
        set(lArg[0], static_cast<std::uint32_t>(static_cast<std::int16_t>(lRandom & 0xFFFF)));
        return kGo;
    case kGetStartTick:
        if (!lShaped("s")) {
            return kErrInstr;
        }
        set(lArg[0], lStartTick);
        return kGo;
    case kKeepAlive:
        if (!lShaped("s")) {
            return kErrInstr;
        }
        // Notes the time of the call and answers with the sleep limit that kSetSleepTimeout may
        // have changed.
        vState.lastKeepAlive = lNow;
        set(lArg[0], vState.sleepLimitMs);
        return kGo;
    case kSetSleepTimeout:
        if (!lShaped("ss")) {
            return kErrInstr;
        }
        vState.sleepLimitMs = get(lArg[1]);
        set(lArg[0], kNoError);
        return kGo;
    case kIoMapRead:
    case kIoMapWrite: {
        // A read names its byte count in argument 3 and its buffer in argument 4; a write has no
        // count, so its buffer is argument 3 and the array's whole length is written.
        const bool lRead = vCall == kIoMapRead;
        if (!lShaped(lRead ? "sassa" : "sasa")) {
            return kErrInstr;
        }
        const std::string lName = cString(lArg[1]);
        const FirmwareModule* lModule = nullptr;
        for (std::size_t lEach = 0; lEach < firmwareModuleCount(); ++lEach) {
            if (lName == firmwareModules()[lEach].name) {
                lModule = &firmwareModules()[lEach];
            }
        }
        if (lModule == nullptr) {
            set(lArg[0], static_cast<std::uint32_t>(kErrArg));
            return kGo;
        }
        // Laid out before a write as well, so that the bytes around the written ones are current
        // when takeModuleMap takes the map over.
        layOutModuleMap(vState, lModule->id);
        std::vector<std::uint8_t>& lMap = ioMapOf(vState, *lModule);
        const std::uint32_t lOffset = get(lArg[2]) & 0xFFFF;
        const std::size_t lBuffer = lArg[lRead ? 4 : 3];
        const std::uint32_t lBytes =
            lRead ? get(lArg[3]) & 0xFFFF : lVectors[vectorOf(lBuffer)].count;
        // The range may end exactly at the map's end: offset 10 with 6 bytes fits a map of 16. An
        // element size of 1 is needed because the count is used as a number of bytes.
        if (lOffset + lBytes > lMap.size() || lVectors[vectorOf(lBuffer)].elementSize != 1) {
            set(lArg[0], static_cast<std::uint32_t>(kErrArg));
            return kGo;
        }
        if (lRead) {
            // Resized only after the range has been accepted, so a refused read leaves the
            // program's array alone. The offset is looked up afterwards for the copy.
            const int lStatus = resize(lBuffer, 0, lBytes);
            if (lStatus != kNoError) {
                return lStatus;
            }
            std::memcpy(lMemory.data() + lVectors[vectorOf(lBuffer)].offset, lMap.data() + lOffset,
                        lBytes);
        } else {
            std::memcpy(lMap.data() + lOffset, lMemory.data() + lVectors[vectorOf(lBuffer)].offset,
                        lBytes);
            // Carries the written bytes from the map into the brick's state; without it the write
            // would change the map alone.
            takeModuleMap(vState, lModule->id);
        }
        set(lArg[0], kNoError);
        return kGo;
    }
    default:
        // Files, pictures, Bluetooth, the RS-485 port and the rest: not on this brick.
        return kErrInstr;
    }
}

} // namespace Vm
} // namespace Sim

#pragma once

#include "vm/rxe_image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

struct BrickState;

namespace Vm {

/// A running .rxe program: the firmware's bytecode interpreter with its clump scheduler.
///
/// The brick's command module runs a program one millisecond at a time: it wakes the clumps
/// whose wait is over, then runs the clump at the head of the queue for up to its priority's
/// count of instructions (20) before the next one gets its turn, until the millisecond is used
/// up. Here a millisecond holds a fixed count of instructions, so a program runs the same on
/// every host and on a manual clock.
class Program {
public:
    /// Instructions a brick millisecond holds.
    static constexpr int kInstructionsPerTick = 100;

    enum class State { Running, Finished, Failed };

    /// Takes over a loaded image; `vTick` is the brick's millisecond count at the start.
    explicit Program(RxeImage vImage, std::uint32_t vTick);

    /// Runs brick millisecond `vTick` with up to `vBudget` instructions.
    State runTick(BrickState& vState, std::uint32_t vTick, int vBudget = kInstructionsPerTick);

    State state() const { return lState; }
    /// The firmware status the program failed with (0 while it runs or after a clean end).
    int error() const { return lError; }
    std::uint64_t instructionCount() const { return lExecuted; }
    /// Whether the program has drawn on the screen (which then shows its drawing).
    bool hasDrawn() const { return lDrew; }

    /// The scalar at dataspace entry `vId`, as a number; nullopt for another kind of entry.
    std::optional<double> number(std::size_t vId) const;
    /// The string (a byte array up to its NUL) at dataspace entry `vId`.
    std::optional<std::string> text(std::size_t vId) const;

    /// What the command module does with the files a program left open when it ends: closes
    /// them, a data file cut down to what was written to it.
    void closeFiles(BrickState& vState);

private:
    enum Status : int { kGo = 0, kClumpDone, kSuspend, kRotate, kStop, kTimesUp };
    static constexpr std::uint8_t kNoClump = 0xFF;

    struct Clump {
        std::uint16_t pc = 0;
        std::uint8_t fireCount = 0;
        std::uint8_t next = kNoClump;
        bool queued = false;
        std::uint32_t wakeAt = 0;
    };
    struct Output {
        std::uint8_t flags = 0;
        std::uint8_t mode = 0;
        int power = 0; ///< The signed byte the program set.
        std::uint8_t runState = 0;
        int turnRatio = 0;
        std::uint8_t regulation = 0;
        std::uint32_t tachoLimit = 0;
    };

    int runClump(BrickState& vState, int& vBudget);
    int execute(BrickState& vState, std::uint16_t vPc, int& vDelta);
    int executeLong(BrickState& vState, const std::uint16_t* vCode, int vSize, int& vDelta);
    int systemCall(BrickState& vState, std::uint16_t vCall, std::uint16_t vArguments);
    /// The file system calls (0-8) on the brick's flash.
    int fileCall(BrickState& vState, std::uint16_t vCall, const std::uint16_t* vArg,
                 std::size_t vCount);
    /// Whether the arguments are of the kinds `vShape` names, one letter each: 's' scalar,
    /// 'a' array, 'p' point (a cluster of two scalars).
    bool shaped(const std::uint16_t* vArg, std::size_t vCount, const char* vShape);

    // Queues of clumps, linked through Clump::next.
    void enqueue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump);
    bool dequeue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump);
    void rotate();
    void wakeSleepers();
    int finishClump(int vBegin, int vEnd, bool vImmediate);

    // The dataspace.
    bool isEntry(std::size_t vId) const { return vId < lImage.toc.size(); }
    std::uint8_t typeOf(std::size_t vId) const { return lImage.toc[vId].type; }
    std::uint8_t* at(std::size_t vId, std::uint32_t vBase) {
        return lMemory.data() + lImage.toc[vId].offset + vBase;
    }
    std::uint32_t get(std::size_t vId, std::uint32_t vBase = 0);
    float getFloat(std::size_t vId, std::uint32_t vBase = 0);
    void set(std::size_t vId, std::uint32_t vValue, std::uint32_t vBase = 0);
    void setFloat(std::size_t vId, float vValue, std::uint32_t vBase = 0);
    /// The dope vector index an array entry holds, 0 when it holds none that is valid.
    std::uint16_t vectorOf(std::size_t vId, std::uint32_t vBase = 0);
    std::uint32_t elementAt(std::uint16_t vVector, std::uint32_t vIndex) const {
        return lVectors[vVector].offset + std::uint32_t{lVectors[vVector].elementSize} * vIndex;
    }
    int resizeVector(std::uint16_t vVector, std::uint32_t vCount);
    int resize(std::size_t vArray, std::uint32_t vBase, std::uint32_t vCount);
    int newVector(std::uint16_t vElementSize, std::uint16_t& vVector);
    int initElement(std::size_t vType, std::uint32_t vBase, int vDepth);
    void freeElement(std::size_t vType, std::uint32_t vBase, int vDepth);
    void compact();
    int move(std::size_t vTo, std::uint32_t vToBase, std::size_t vFrom, std::uint32_t vFromBase,
             int vDepth = 0);
    int compare(std::uint8_t vCode, std::size_t vLeft, std::size_t vRight, bool& vResult);
    /// Arithmetic over arrays and clusters: element by element, a scalar operand taken for
    /// every element, an array result as long as the shorter array operand.
    int polyBinop(std::uint8_t vOp, std::size_t vTo, std::uint32_t vToBase, std::size_t vLeft,
                  std::uint32_t vLeftBase, std::size_t vRight, std::uint32_t vRightBase,
                  int vDepth = 0);
    /// NEG, NOT, TST, ABS and SQRT the same way: element by element, member by member.
    int polyUnop(std::uint8_t vOp, std::uint8_t vCc, std::size_t vTo, std::uint32_t vToBase,
                 std::size_t vFrom, std::uint32_t vFromBase, int vDepth = 0);
    // A value's bytes laid end to end, as FLATTEN and UNFLATTEN see it.
    std::uint32_t flatSize(std::size_t vId, std::uint32_t vBase, int vDepth = 0);
    void flatten(std::size_t vId, std::uint32_t vBase, std::uint32_t& vAt, bool vInto,
                 int vDepth = 0);
    int setString(std::size_t vId, const char* vText, std::size_t vLength);
    const char* cString(std::size_t vId);

    // The world: inputs and outputs and the screen.
    void setOutput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                   std::uint32_t vValue);
    void applyOutput(BrickState& vState, std::uint32_t vPort);
    std::uint32_t getOutput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField);
    std::uint32_t getInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField);
    void setInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                  std::uint32_t vValue);
    void prepareScreen(BrickState& vState, std::uint32_t vOptions);

    RxeImage lImage;
    std::vector<std::uint8_t> lMemory;
    std::vector<DopeVector> lVectors;
    std::vector<std::uint16_t> lScratch;
    std::uint32_t lTop = 0;
    std::uint32_t lDynamicStart = 0;
    std::vector<Clump> lClumps;
    std::uint8_t lRunHead = kNoClump;
    std::uint8_t lRunTail = kNoClump;
    std::uint8_t lRestHead = kNoClump;
    std::uint8_t lRestTail = kNoClump;
    std::array<Output, 3> lOutputs{};
    std::uint32_t lStartTick = 0;
    std::uint32_t lTick = 0;
    std::uint32_t lRandom = 0x2545F491u;
    State lState = State::Running;
    int lError = kNoError;
    std::uint64_t lExecuted = 0;
    bool lDrew = false;
    /// The files the program opened, by loader handle: 'r' or 'w' and the name it gave, as
    /// the command module keeps them to resolve a name to its handle; 0 for none.
    std::array<char, 16> lFileModes{};
    std::array<std::string, 16> lFileNames;
};

} // namespace Vm
} // namespace Sim

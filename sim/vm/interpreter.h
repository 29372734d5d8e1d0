#pragma once

#include "vm/code.h"

#include <cstdint>

namespace Sim {

struct BrickState;

namespace Vm {

class Dataspace;
class PortFields;
class Scheduler;
class SystemCalls;

/// How a clump's turn, or one instruction, ends; an error is the firmware's negative status.
enum Status : int { kGo = 0, kClumpDone, kSuspend, kRotate, kStop, kTimesUp };

/// Runs decoded instructions on a program's state for one brick millisecond: one dispatch
/// loop, one handler per kind of instruction. It owns nothing; the program it runs keeps its
/// code, dataspace, clumps, ports and system calls from one millisecond to the next.
class Interpreter {
public:
    /// The instructions a clump runs before the next ready one gets its turn.
    static constexpr int kPriority = 20;

    Interpreter(const Code& vCode, Dataspace& vData, Scheduler& vClumps, PortFields& vPorts,
                SystemCalls& vCalls, BrickState& vBrick, std::uint32_t vTick)
        : lCode(vCode), lData(vData), lClumps(vClumps), lPorts(vPorts), lCalls(vCalls),
          lBrick(vBrick), lTick(vTick) {}

    /// Runs the clump whose turn it is for up to its priority's count of instructions, taking
    /// each from `vBudget` and counting it in `vExecuted`: how its turn ended, or the error
    /// that ended the program.
    int runClump(int& vBudget, std::uint64_t& vExecuted);

private:
    /// Runs one instruction; a jump or branch taken sets `vNext` to its target.
    int execute(const Instruction& vIns, std::uint16_t& vNext);

    int binopInteger(const Instruction& vIns, const std::uint16_t* vArg);
    int binopFloat(const Instruction& vIns, const std::uint16_t* vArg);
    int compare(const Instruction& vIns, const std::uint16_t* vArg);
    int index(const std::uint16_t* vArg);
    int replace(const std::uint16_t* vArg);
    int arraySize(const std::uint16_t* vArg);
    int build(const Instruction& vIns, const std::uint16_t* vArg);
    int subset(const Instruction& vIns, const std::uint16_t* vArg);
    int arrayInit(const std::uint16_t* vArg);
    int set(const std::uint16_t* vArg);
    int flatten(const std::uint16_t* vArg);
    int unflatten(const std::uint16_t* vArg);
    int numberToText(const std::uint16_t* vArg);
    int textToNumber(const std::uint16_t* vArg);
    int bytes(const Instruction& vIns, const std::uint16_t* vArg);
    int branchCompare(const Instruction& vIns, const std::uint16_t* vArg, std::uint16_t& vNext);
    int branchTest(const Instruction& vIns, const std::uint16_t* vArg, std::uint16_t& vNext);
    int stop(const std::uint16_t* vArg);
    int subCall(const std::uint16_t* vArg);
    int input(const Instruction& vIns, const std::uint16_t* vArg);
    int getOutput(const std::uint16_t* vArg);
    int setOutput(const Instruction& vIns, const std::uint16_t* vArg);
    int wait(const std::uint16_t* vArg);

    const Code& lCode;
    Dataspace& lData;
    Scheduler& lClumps;
    PortFields& lPorts;
    SystemCalls& lCalls;
    BrickState& lBrick;
    std::uint32_t lTick;
};

} // namespace Vm
} // namespace Sim

#pragma once

#include "vm/rxe_image.h"

#include <cstdint>
#include <vector>

namespace Sim {
namespace Vm {

/// The command module's clumps and their queues: the clumps ready to run, in turn, and those
/// resting until a brick millisecond. A mutex keeps its owner and its own queue of waiting
/// clumps in the dataspace, as three bytes.
class Scheduler {
public:
    static constexpr std::uint8_t kNoClump = 0xFF;

    /// Takes over the image's clump records and dependents; `vStarts` is the instruction each
    /// clump starts at. The clumps that wait for no other are ready.
    Scheduler(RxeImage& vImage, const std::vector<std::uint16_t>& vStarts);

    std::size_t clumpCount() const { return lClumps.size(); }
    /// The clump whose turn it is; kNoClump (or past the count) for none.
    std::uint8_t running() const { return lRunHead; }
    bool hasReady() const { return lRunHead < lClumps.size(); }
    bool hasResting() const { return lRestHead < lClumps.size(); }

    /// The instruction where the clump goes on.
    std::uint16_t& resumePoint(std::uint8_t vClump) { return lClumps[vClump].pc; }
    /// Makes the clump start over the next time it fires, waiting as its record says.
    void rewind(std::uint8_t vClump);

    /// Makes ready the resting clumps whose time has come at `vTick`.
    void wake(std::uint32_t vTick);
    /// Puts the running clump last among the ready ones.
    void rotate();
    /// Ends the running clump's turn for good and fires dependents `vBegin` to `vEnd` of its
    /// record (none when both are -1), or with `vImmediate` clump `vBegin` itself; false for
    /// dependents it does not have.
    bool finish(int vBegin, int vEnd, bool vImmediate);
    /// The running clump takes the mutex, or waits in its queue: false when it waits.
    bool acquire(std::uint8_t* vMutex);
    /// The mutex passes to the first clump waiting for it, which becomes ready.
    void release(std::uint8_t* vMutex);
    /// The running clump waits while `vCallee` runs.
    void call(std::uint8_t vCallee);
    /// The running clump ends and `vCaller` goes on: false for a clump there is not.
    bool returnTo(std::uint32_t vCaller);
    /// The running clump rests until brick millisecond `vTick`.
    void sleep(std::uint32_t vTick);

private:
    struct Clump {
        std::uint16_t start = 0;
        std::uint16_t pc = 0;
        std::uint8_t fireCount = 0;
        std::uint8_t next = kNoClump;
        bool queued = false;
        std::uint32_t wakeAt = 0;
    };

    // Queues of clumps, linked through Clump::next.
    void enqueue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump);
    bool dequeue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump);

    std::vector<ClumpRecord> lRecords;
    std::vector<std::uint8_t> lDependents;
    std::vector<Clump> lClumps;
    std::uint8_t lRunHead = kNoClump;
    std::uint8_t lRunTail = kNoClump;
    std::uint8_t lRestHead = kNoClump;
    std::uint8_t lRestTail = kNoClump;
};

} // namespace Vm
} // namespace Sim

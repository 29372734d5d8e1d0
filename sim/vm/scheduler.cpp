/*
 * Decides which clump runs by moving clumps between linked queues. The running clump is the head
 * of the ready queue and stays in it while it runs; resting, waiting for a mutex, calling and
 * finishing all take it out. Each clump has a single link, so it can be in one queue at a time,
 * and it must be dequeued before it is enqueued elsewhere. The methods that act on the running
 * clump need one to be ready.
 */
#include "vm/scheduler.h"

namespace Sim {
namespace Vm {

// `vStarts` needs an entry for each clump. Clumps ready from the start are queued in index order.
Scheduler::Scheduler(RxeImage& vImage, const std::vector<std::uint16_t>& vStarts)
    : lRecords(std::move(vImage.clumps)), lDependents(std::move(vImage.dependents)),
      lClumps(lRecords.size()) {
    for (std::size_t lIndex = 0; lIndex < lClumps.size(); ++lIndex) {
        lClumps[lIndex].start = vStarts[lIndex];
        lClumps[lIndex].pc = vStarts[lIndex];
        lClumps[lIndex].fireCount = lRecords[lIndex].fireCount;
        if (lClumps[lIndex].fireCount == 0) {
            enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(lIndex));
        }
    }
}

void Scheduler::enqueue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump) {
    Clump& lClump = lClumps[vClump];
    // Linking a clump that is already queued would overwrite its link and cut off those behind it.
    if (lClump.queued) {
        return;
    }
    lClump.queued = true;
    lClump.next = kNoClump;
    // A head at or past the clump count means an empty queue. Adding 2 and then 5 to one gives
    // head 2, tail 5 and a link from 2 to 5.
    if (vHead >= lClumps.size()) {
        vHead = vClump;
    } else if (vTail < lClumps.size()) {
        lClumps[vTail].next = vClump;
    }
    vTail = vClump;
}

// Walks from the head to find the predecessor, as links go forward only. Removing the sole clump
// sets head and tail to kNoClump; false means the clump was not found.
bool Scheduler::dequeue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump) {
    std::uint8_t lPrevious = kNoClump;
    std::uint8_t lAt = vHead;
    // Bounded: a queue kept in the dataspace (a mutex's) may have been overwritten.
    for (std::size_t lSteps = 0; lAt < lClumps.size() && lSteps < lClumps.size(); ++lSteps) {
        if (lAt == vClump) {
            const std::uint8_t lNext = lClumps[lAt].next;
            if (lPrevious == kNoClump) {
                vHead = lNext;
            } else {
                lClumps[lPrevious].next = lNext;
            }
            if (vTail == vClump) {
                vTail = lPrevious;
            }
            lClumps[lAt].next = kNoClump;
            lClumps[lAt].queued = false;
            return true;
        }
        lPrevious = lAt;
        lAt = lClumps[lAt].next;
    }
    return false;
}

// Queues nothing: the clump becomes ready when its restored fire count has run down.
void Scheduler::rewind(std::uint8_t vClump) {
    lClumps[vClump].pc = lClumps[vClump].start;
    lClumps[vClump].fireCount = lRecords[vClump].fireCount;
}

void Scheduler::rotate() {
    const std::uint8_t lHead = lRunHead;
    // A clump alone in the queue simply keeps its turn.
    if (lHead < lClumps.size() && lClumps[lHead].next != kNoClump) {
        dequeue(lRunHead, lRunTail, lHead);
        enqueue(lRunHead, lRunTail, lHead);
    }
}

void Scheduler::wake(std::uint32_t vTick) {
    std::uint8_t lAt = lRestHead;
    while (lAt < lClumps.size()) {
        // Read before the move, because dequeue and enqueue overwrite the link. The queue is not
        // sorted by time, so the walk covers it all.
        const std::uint8_t lNext = lClumps[lAt].next;
        if (lClumps[lAt].wakeAt <= vTick) {
            dequeue(lRestHead, lRestTail, lAt);
            enqueue(lRunHead, lRunTail, lAt);
        }
        lAt = lNext;
    }
}

bool Scheduler::finish(int vBegin, int vEnd, bool vImmediate) {
    const std::uint8_t lClump = lRunHead;
    // Done before the arguments are checked, so the clump has ended even when the result is false.
    dequeue(lRunHead, lRunTail, lClump);
    const ClumpRecord& lRecord = lRecords[lClump];
    const auto lFire = [&](std::size_t vTarget) {
        if (vTarget >= lClumps.size()) {
            return false;
        }
        Clump& lDependent = lClumps[vTarget];
        // A clump with fire count 2 becomes ready at the second firing; one already at 0 is left
        // alone.
        if (lDependent.fireCount > 0 && --lDependent.fireCount == 0) {
            enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(vTarget));
        }
        return true;
    };
    if (vImmediate) {
        // A negative number turns into a huge one in the cast and fails the range check.
        return lFire(static_cast<std::size_t>(vBegin));
    }
    if (vBegin != -1 || vEnd != -1) {
        if (vBegin < 0 || vEnd >= lRecord.dependentCount) {
            return false;
        }
        for (int lEach = vBegin; lEach <= vEnd; ++lEach) {
            lFire(lDependents[lRecord.dependents + static_cast<std::size_t>(lEach)]);
        }
    }
    return true;
}

// Byte 0 is the owner, bytes 1 and 2 the head and tail of the waiting queue. An owner at or past
// the clump count means the mutex is free.
bool Scheduler::acquire(std::uint8_t* vMutex) {
    const std::uint8_t lClump = lRunHead;
    if (vMutex[0] >= lClumps.size()) {
        vMutex[0] = lClump;
        return true;
    }
    dequeue(lRunHead, lRunTail, lClump);
    enqueue(vMutex[1], vMutex[2], lClump);
    return false;
}

// With 3 and 4 waiting, 3 becomes the owner and ready, and 4 the new head.
void Scheduler::release(std::uint8_t* vMutex) {
    vMutex[0] = vMutex[1] < lClumps.size() ? vMutex[1] : kNoClump;
    if (vMutex[0] != kNoClump) {
        dequeue(vMutex[1], vMutex[2], vMutex[0]);
        enqueue(lRunHead, lRunTail, vMutex[0]);
    }
}

// The caller is left in no queue, so only returnTo makes it ready again. The callee goes behind
// the clumps already ready.
void Scheduler::call(std::uint8_t vCallee) {
    dequeue(lRunHead, lRunTail, lRunHead);
    enqueue(lRunHead, lRunTail, vCallee);
}

bool Scheduler::returnTo(std::uint32_t vCaller) {
    // Checked first, so a bad caller leaves the queues as they were.
    if (vCaller >= lClumps.size()) {
        return false;
    }
    dequeue(lRunHead, lRunTail, lRunHead);
    enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(vCaller));
    return true;
}

void Scheduler::sleep(std::uint32_t vTick) {
    const std::uint8_t lClump = lRunHead;
    dequeue(lRunHead, lRunTail, lClump);
    enqueue(lRestHead, lRestTail, lClump);
    lClumps[lClump].wakeAt = vTick;
}

} // namespace Vm
} // namespace Sim

/*
 * Passes log lines through a bounded queue to a detached thread that calls the sink. add() only
 * takes the mutex briefly and never waits for the sink. The thread and the LogQueue each hold a
 * reference to Shared, so the thread can go on when the destructor gives up waiting.
 */
#include "log_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Serve {

// Shared with the writing thread, which may outlive the queue when the sink is stuck.
struct LogQueue::Shared {
    std::function<void(const std::string&)> sink;
    std::size_t capacity = 0;
    std::mutex mutex;
    // Serves both directions: add() and the destructor wake the writer, and the writer wakes the
    // destructor after each line.
    std::condition_variable changed;
    std::deque<std::string> lines;
    std::size_t dropped = 0;
    // True while a line is out of the queue but still in the sink; without it the destructor would
    // take an empty queue for finished work.
    bool writing = false;
    bool stopping = false;
};

namespace {

constexpr std::chrono::milliseconds kDrainWait{500};

} // namespace

LogQueue::LogQueue(std::function<void(const std::string&)> vSink, std::size_t vCapacity)
    : lShared(std::make_shared<Shared>()) {
    lShared->sink = std::move(vSink);
    lShared->capacity = vCapacity;
    std::thread([lShared = lShared] {
        std::unique_lock<std::mutex> lLock(lShared->mutex);
        for (;;) {
            lShared->changed.wait(lLock,
                                  [&] { return !lShared->lines.empty() || lShared->stopping; });
            // Reached with no lines only when stopping, so lines queued before the stop are still
            // written first.
            if (lShared->lines.empty()) {
                return;
            }
            std::string lLine = std::move(lShared->lines.front());
            lShared->lines.pop_front();
            // The notice waits until the last queued line is taken, so it follows the lines that
            // came before the gap. With a capacity of 2 and five lines added while the sink is
            // stuck on an earlier one, two are written and then a notice counting 3.
            if (lShared->dropped > 0 && lShared->lines.empty()) {
                lShared->lines.push_back(std::to_string(lShared->dropped) +
                                         " log lines dropped: nobody read them in time");
                lShared->dropped = 0;
            }
            lShared->writing = true;
            // The sink runs unlocked; holding the mutex here would make a stuck sink block every
            // add().
            lLock.unlock();
            lShared->sink(lLine);
            lLock.lock();
            lShared->writing = false;
            lShared->changed.notify_all();
        }
    }).detach();
}

LogQueue::~LogQueue() {
    std::unique_lock<std::mutex> lLock(lShared->mutex);
    lShared->stopping = true;
    lShared->changed.notify_all();
    // The wait releases the mutex, which the writer needs to finish. After kDrainWait the
    // destructor returns regardless, and the sink may still be called later by the detached
    // thread.
    lShared->changed.wait_for(lLock, kDrainWait,
                              [&] { return lShared->lines.empty() && !lShared->writing; });
}

void LogQueue::add(const std::string& vLine) {
    std::lock_guard<std::mutex> lLock(lShared->mutex);
    if (lShared->lines.size() >= lShared->capacity) {
        ++lShared->dropped;
        return;
    }
    lShared->lines.push_back(vLine);
    lShared->changed.notify_all();
}

} // namespace Serve

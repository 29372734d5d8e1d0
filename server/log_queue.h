#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Serve {

/// Hands log lines to a thread of its own that writes them, so that a slow or stuck reader (a
/// pipe nobody drains) never holds up the caller. While `vCapacity` lines wait, further lines
/// are dropped and counted; the count is logged once the reader catches up.
///
/// Thread safety: add() may be called from any thread.
class LogQueue {
public:
    LogQueue(std::function<void(const std::string&)> vSink, std::size_t vCapacity = 256);
    /// Waits a moment for the lines still queued, then leaves any the sink cannot take.
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    void add(const std::string& vLine);

private:
    struct Shared;
    std::shared_ptr<Shared> lShared;
};

} // namespace Serve

#pragma once

namespace Serve {

/// Closes a descriptor (on Windows, a socket); see system_io.h.
void closeDescriptor(int vFd);

/// Owns a file descriptor (on Windows, a socket) and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int vFd) : lFd(vFd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& vOther) noexcept : lFd(vOther.lFd) { vOther.lFd = -1; }
    UniqueFd& operator=(UniqueFd&& vOther) noexcept {
        if (this != &vOther) {
            reset();
            lFd = vOther.lFd;
            vOther.lFd = -1;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return lFd; }
    bool valid() const { return lFd >= 0; }
    /// Gives the descriptor up without closing it.
    int release() {
        const int lReleased = lFd;
        lFd = -1;
        return lReleased;
    }
    void reset() {
        if (lFd >= 0) {
            closeDescriptor(lFd);
            lFd = -1;
        }
    }

private:
    int lFd = -1;
};

} // namespace Serve

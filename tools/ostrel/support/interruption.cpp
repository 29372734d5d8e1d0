/*
 * Lets ordinary code notice a signal by reading a byte from a wake-up pair. arm() makes the pair
 * before the handlers, which need its sending end; requested() moves the byte into lSignal, where
 * it stays.
 */
#include "support/interruption.h"

#include <thread>
#include <vector>

namespace Cli {

Interruption::Interruption() = default;

Interruption::~Interruption() = default;

bool Interruption::arm() {
    if (lHandlers) {
        return true;
    }
    // A valid pair left by an attempt whose handlers failed is used again.
    if (!lRead.valid() && (!lSockets.error().empty() || !Serve::makeWakePair(lRead, lWrite))) {
        return false;
    }
    lHandlers.reset(installHandlers(lWrite.get(), *lCancellation));
    return lHandlers != nullptr;
}

bool Interruption::requested() {
    if (lSignal != 0 || !lRead.valid()) {
        return lSignal != 0;
    }
    std::uint8_t lByte = 0;
    if (Serve::readSome(lRead.get(), false, &lByte, 1) == 1) {
        lSignal = lByte;
    }
    return lSignal != 0;
}

bool Interruption::sleepUntil(std::chrono::steady_clock::time_point vUntil) {
    if (!lRead.valid()) {
        std::this_thread::sleep_until(vUntil);
        return true;
    }
    // Checks both signal and deadline after every wait, so an early wake-up does not end the
    // sleep.
    while (!requested()) {
        const auto lLeft = vUntil - std::chrono::steady_clock::now();
        if (lLeft <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::vector<pollfd> lWait{Serve::pollEntry(lRead.get(), POLLIN)};
        Serve::waitReady(lWait, lLeft);
    }
    return false;
}

} // namespace Cli

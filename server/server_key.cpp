#include "server_key.h"

#include <ostrel/link_key.h>

#include <random>

namespace Serve {

bool sameKey(const std::string& vKey, const std::uint8_t* vGiven, std::size_t vLength) {
    unsigned int lDifference = vKey.size() == vLength ? 0u : 1u;
    for (std::size_t lIndex = 0; lIndex < vKey.size(); ++lIndex) {
        const std::uint8_t lGiven = lIndex < vLength ? vGiven[lIndex] : 0;
        lDifference |= static_cast<unsigned int>(static_cast<std::uint8_t>(vKey[lIndex]) ^ lGiven);
    }
    return lDifference == 0 && !vKey.empty();
}

std::string keyProblem(const std::string& vKey) { return Comm::keyProblem(vKey); }

std::string newKey() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned int kLetters = sizeof kAlphabet - 1;
    // The system's source (getrandom on Linux, the system's generator on Windows), not a
    // seeded engine: a key must not be guessable from the time it was made.
    std::random_device lSource;
    std::string lKey;
    while (lKey.size() < 24) {
        const unsigned int lDraw = lSource() & 0xFFu;
        // Draws past the last whole multiple of the alphabet's size would favour its start.
        if (lDraw < 256 - 256 % kLetters) {
            lKey += kAlphabet[lDraw % kLetters];
        }
    }
    return lKey;
}

} // namespace Serve

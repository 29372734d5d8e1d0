/*
 * Writes six address bytes as upper-case hex pairs in array order; the two public functions differ
 * only in what goes between the pairs.
 */
#include "support/address_text.h"

namespace Cli {
namespace {

std::string hexDigits(const std::array<std::uint8_t, 6>& vAddress, const char* vBetween) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string lText;
    for (const std::uint8_t lByte : vAddress) {
        // Empty text marks the first byte, so no separator leads the result.
        lText += lText.empty() ? "" : vBetween;
        lText += kDigits[lByte >> 4];
        lText += kDigits[lByte & 0x0F];
    }
    return lText;
}

} // namespace

std::string addressText(const std::array<std::uint8_t, 6>& vAddress) {
    return hexDigits(vAddress, ":");
}

std::string usbSerialText(const std::array<std::uint8_t, 6>& vAddress) {
    return hexDigits(vAddress, "");
}

} // namespace Cli

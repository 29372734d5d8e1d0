/*
 * Builds a command-line validator that accepts decimal whole numbers within a range, both ends
 * included. An empty string tells CLI11 the text is fine; anything else is the error shown.
 */
#include "number_check.h"

#include <cerrno>
#include <cstdlib>

namespace Cli {

CLI::Validator wholeNumber(long long vLowest, long long vHighest, std::string vBelowHint) {
    const std::string lRange = std::to_string(vLowest) + " to " + std::to_string(vHighest);
    return CLI::Validator(
        [vLowest, vHighest, lRange, vBelowHint](const std::string& vText) -> std::string {
            char* lEnd = nullptr;
            errno = 0;
            const long long lValue = std::strtoll(vText.c_str(), &lEnd, 10);
            // strtoll stops at the "x" of "12x" and reports overflow only through errno, hence the
            // reset above.
            const bool lWhole = !vText.empty() && *lEnd == '\0' && errno == 0;
            if (lWhole && lValue >= vLowest && lValue <= vHighest) {
                return "";
            }
            // Text that did not parse, such as a negative number too long for long long, counts as
            // below by its minus sign.
            const bool lBelow = lWhole ? lValue < vLowest : vText.rfind('-', 0) == 0;
            return "must be a whole number from " + lRange + ", not '" + vText + "'" +
                   (lBelow ? vBelowHint : "");
        },
        lRange, "whole number in " + lRange);
}

} // namespace Cli

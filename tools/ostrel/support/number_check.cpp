/*
 * Makes the CLI11 validators that check an argument's text and word the refusal. CLI11 runs them
 * while parsing; an empty answer accepts the text, and anything else is the complaint. They
 * capture what they need by value, since they run after the function that made them has returned.
 */
#include "support/number_check.h"

#include "support/suggestion.h"

#include <cerrno>
#include <cstdlib>

namespace Cli {

CLI::Validator wholeNumber(long long vLowest, long long vHighest, const std::string& vBelowHint) {
    const std::string lRange = std::to_string(vLowest) + " to " + std::to_string(vHighest);
    return CLI::Validator(
        [vLowest, vHighest, lRange, vBelowHint](const std::string& vText) -> std::string {
            char* lEnd = nullptr;
            // strtoll sets errno for a number too large but does not clear it on success, so an
            // old value would refuse good input.
            errno = 0;
            const long long lValue = std::strtoll(vText.c_str(), &lEnd, 10);
            // Empty text needs its own test, because lEnd then already stands on the closing zero.
            const bool lWhole = !vText.empty() && *lEnd == '\0' && errno == 0;
            if (lWhole && lValue >= vLowest && lValue <= vHighest) {
                return "";
            }
            // Text that is no usable number still gets the hint if it starts with a minus, such as
            // `-fast`.
            const bool lBelow = lWhole ? lValue < vLowest : vText.rfind('-', 0) == 0;
            return "must be a whole number from " + lRange + ", not '" + vText + "'" +
                   (lBelow ? vBelowHint : "");
        },
        lRange, "whole number in " + lRange);
}

CLI::Validator oneWordOf(std::vector<std::string> vWords) {
    std::string lList;
    // Shown in the help as CLI11 shows a set, where the man pages and the completion find it.
    std::string lSet;
    for (std::size_t lIndex = 0; lIndex < vWords.size(); ++lIndex) {
        // The words left, right and stop give "left, right or stop" here and "left,right,stop" for
        // the set.
        lList += (lIndex == 0 ? "" : lIndex + 1 == vWords.size() ? " or " : ", ") + vWords[lIndex];
        lSet += (lIndex == 0 ? "" : ",") + vWords[lIndex];
    }
    return CLI::Validator(
        [vWords, lList](std::string& vText) -> std::string {
            for (const auto& lWord : vWords) {
                // Only the user's text is lowered, so `vWords` must be in lower case. The text is
                // then replaced by the listed word, and commands can compare it exactly.
                if (lowerCase(vText) == lWord) {
                    vText = lWord;
                    return "";
                }
            }
            return "must be " + lList + ", not '" + vText + "'" + didYouMean(vText, vWords);
        },
        "{" + lSet + "}", "one of " + lList);
}

} // namespace Cli

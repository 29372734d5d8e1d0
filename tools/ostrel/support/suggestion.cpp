/*
 * Finds the candidate a mistyped word most likely stands for. didYouMean() phrases what
 * nearestWord() returns, and nearestWord() scores each candidate with editDistance() on
 * lower-cased words, keeping the lowest score within a limit set by the word's length. An empty
 * string means that nothing was near enough, and the message then gets no addition.
 */
#include "support/suggestion.h"

#include <algorithm>
#include <cctype>

namespace Cli {
namespace {

// Edits (insert, delete, replace, swap of neighbours) that turn one word into the other.
std::size_t editDistance(const std::string& vFrom, const std::string& vTo) {
    // One row and column more than letters, for the empty beginnings: cell (r, c) holds the cost
    // of turning the first r letters into the first c.
    const std::size_t lRows = vFrom.size() + 1;
    const std::size_t lColumns = vTo.size() + 1;
    std::vector<std::size_t> lCost(lRows * lColumns);
    const auto lAt = [&](std::size_t vRow, std::size_t vColumn) -> std::size_t& {
        return lCost[vRow * lColumns + vColumn];
    };
    for (std::size_t lRow = 0; lRow < lRows; ++lRow) {
        lAt(lRow, 0) = lRow;
    }
    for (std::size_t lColumn = 0; lColumn < lColumns; ++lColumn) {
        lAt(0, lColumn) = lColumn;
    }
    for (std::size_t lRow = 1; lRow < lRows; ++lRow) {
        for (std::size_t lColumn = 1; lColumn < lColumns; ++lColumn) {
            const std::size_t lChange = vFrom[lRow - 1] == vTo[lColumn - 1] ? 0 : 1;
            std::size_t lBest = std::min({lAt(lRow - 1, lColumn) + 1, lAt(lRow, lColumn - 1) + 1,
                                          lAt(lRow - 1, lColumn - 1) + lChange});
            // Swapped neighbours cost one edit: "tuoch" is 1 away from "touch", where two
            // replacements would make it 2.
            if (lRow > 1 && lColumn > 1 && vFrom[lRow - 1] == vTo[lColumn - 2] &&
                vFrom[lRow - 2] == vTo[lColumn - 1]) {
                lBest = std::min(lBest, lAt(lRow - 2, lColumn - 2) + 1);
            }
            lAt(lRow, lColumn) = lBest;
        }
    }
    return lAt(lRows - 1, lColumns - 1);
}

} // namespace

std::string lowerCase(std::string vWord) {
    std::transform(vWord.begin(), vWord.end(), vWord.begin(),
                   [](unsigned char vChar) { return static_cast<char>(std::tolower(vChar)); });
    return vWord;
}

std::string nearestWord(const std::string& vWord, const std::vector<std::string>& vCandidates) {
    const std::string lWord = lowerCase(vWord);
    // One slip in a short word, two in a longer one; more would suggest unrelated words.
    const std::size_t lAllowed = lWord.size() <= 4 ? 1 : 2;
    std::string lNearest;
    // One past the limit, so the strict comparison below admits scores up to lAllowed and the
    // first of equally near candidates stays.
    std::size_t lBest = lAllowed + 1;
    for (const auto& lCandidate : vCandidates) {
        const std::size_t lDistance = editDistance(lWord, lowerCase(lCandidate));
        // A beginning of three letters or more counts as one slip at most: "batt" is three edits
        // from "battery" but scores 1, which its limit of 1 admits.
        const bool lPrefix = lWord.size() >= 3 && lowerCase(lCandidate).rfind(lWord, 0) == 0;
        const std::size_t lScore = lPrefix ? std::min<std::size_t>(lDistance, 1) : lDistance;
        if (lScore < lBest) {
            lBest = lScore;
            lNearest = lCandidate;
        }
    }
    return lNearest;
}

std::string didYouMean(const std::string& vWord, const std::vector<std::string>& vCandidates) {
    const std::string lNearest = nearestWord(vWord, vCandidates);
    return lNearest.empty() ? "" : "; did you mean `" + lNearest + "`?";
}

} // namespace Cli

/*
 * Collects members as ready JSON text in one string and adds the braces only when the object is
 * asked for. Each add method writes the key through addKey(), which also places the comma, then
 * appends its value and returns the object for chaining. Keys are not checked for duplicates.
 */
#include "json_object.h"

#include <cstdio>

namespace Cli {
namespace {

std::string quoted(const std::string& vText) {
    std::string lResult = "\"";
    for (const char lChar : vText) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character below.
        const auto lByte = static_cast<unsigned char>(lChar);
        switch (lChar) {
        case '"': lResult += "\\\""; break;
        case '\\': lResult += "\\\\"; break;
        case '\n': lResult += "\\n"; break;
        case '\r': lResult += "\\r"; break;
        case '\t': lResult += "\\t"; break;
        default:
            if (lByte < 0x20) {
                char lEscape[8];
                std::snprintf(lEscape, sizeof lEscape, "\\u%04x", static_cast<unsigned>(lByte));
                lResult += lEscape;
            } else {
                lResult += lChar;
            }
        }
    }
    return lResult + "\"";
}

} // namespace

JsonObject& JsonObject::addText(const char* vKey, const std::string& vValue) {
    addKey(vKey);
    lMembers += quoted(vValue);
    return *this;
}

JsonObject& JsonObject::addNumber(const char* vKey, long long vValue) {
    addKey(vKey);
    lMembers += std::to_string(vValue);
    return *this;
}

JsonObject& JsonObject::addNumbers(const char* vKey, const std::vector<long long>& vValues) {
    addKey(vKey);
    lMembers += "[";
    for (std::size_t lIndex = 0; lIndex < vValues.size(); ++lIndex) {
        // An empty list leaves just "[]".
        lMembers += (lIndex == 0 ? "" : ",") + std::to_string(vValues[lIndex]);
    }
    lMembers += "]";
    return *this;
}

JsonObject& JsonObject::addFlag(const char* vKey, bool vValue) {
    addKey(vKey);
    lMembers += vValue ? "true" : "false";
    return *this;
}

// With no members this gives "{}"; building may go on afterwards.
std::string JsonObject::str() const { return "{" + lMembers + "}"; }

void JsonObject::addKey(const char* vKey) {
    // Every member leaves at least its key behind, so an empty string means this is the first.
    if (!lMembers.empty()) {
        lMembers += ",";
    }
    lMembers += "\"";
    lMembers += vKey;
    lMembers += "\":";
}

} // namespace Cli

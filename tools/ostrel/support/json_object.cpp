/*
 * Collects members in an ordered_json value and writes them as one line of text. The add methods
 * return the object itself, so calls can be chained.
 */
#include "support/json_object.h"

#include <nlohmann/json.hpp>

namespace Cli {

JsonObject::JsonObject()
    : lMembers(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())) {}

JsonObject::~JsonObject() = default;

// Copies the JSON value and not the pointer, so later additions to one object do not show in the
// other.
JsonObject::JsonObject(const JsonObject& vOther)
    : lMembers(std::make_unique<nlohmann::ordered_json>(*vOther.lMembers)) {}

// Leaves vOther with a null lMembers, so it may only be destroyed or move-assigned afterwards.
JsonObject::JsonObject(JsonObject&& vOther) noexcept = default;

JsonObject& JsonObject::operator=(const JsonObject& vOther) {
    *lMembers = *vOther.lMembers;
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& vOther) noexcept = default;

JsonObject& JsonObject::addText(const char* vKey, const std::string& vValue) {
    return add(vKey, vValue);
}

JsonObject& JsonObject::addNumber(const char* vKey, long long vValue) { return add(vKey, vValue); }

JsonObject& JsonObject::addFlag(const char* vKey, bool vValue) { return add(vKey, vValue); }

JsonObject& JsonObject::addNumberOrNull(const char* vKey, std::optional<long long> vValue) {
    return vValue ? add(vKey, *vValue) : add(vKey, nullptr);
}

// Adding a key again replaces its value but keeps its first position.
JsonObject& JsonObject::add(const char* vKey, const nlohmann::ordered_json& vValue) {
    (*lMembers)[vKey] = vValue;
    return *this;
}

JsonObject& JsonObject::addNumbers(const char* vKey, const std::vector<long long>& vValues) {
    (*lMembers)[vKey] = vValues;
    return *this;
}

std::string JsonObject::str() const {
    // The replace handler matters because dump() would otherwise throw on invalid UTF-8.
    return lMembers->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace Cli

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Cli {

/// Builds one JSON object, member by member in the order added, for the tool's --json output.
/// Text is taken as UTF-8; bytes that are not UTF-8 are written as U+FFFD.
class JsonObject {
public:
    JsonObject();
    ~JsonObject();
    JsonObject(const JsonObject& vOther);
    JsonObject(JsonObject&& vOther) noexcept;
    JsonObject& operator=(const JsonObject& vOther);
    JsonObject& operator=(JsonObject&& vOther) noexcept;

    JsonObject& addText(const char* vKey, const std::string& vValue);
    JsonObject& addNumber(const char* vKey, long long vValue);
    JsonObject& addFlag(const char* vKey, bool vValue);
    /// A number, or null where there is none (a move of no limit: "degrees":null), never a
    /// number that stands for something else.
    JsonObject& addNumberOrNull(const char* vKey, std::optional<long long> vValue);
    /// Any JSON value: an array, a nested object, null.
    JsonObject& add(const char* vKey, const nlohmann::ordered_json& vValue);
    /// A list of numbers, e.g. "bytes":[1,2,3].
    JsonObject& addNumbers(const char* vKey, const std::vector<long long>& vValues);

    /// The object on one line, e.g. {"name":"NXT","millivolts":8000}.
    std::string str() const;
    /// The object as a value, to nest in another.
    const nlohmann::ordered_json& value() const { return *lMembers; }

private:
    // Behind a pointer so that the commands' headers need not compile the JSON library.
    std::unique_ptr<nlohmann::ordered_json> lMembers;
};

} // namespace Cli

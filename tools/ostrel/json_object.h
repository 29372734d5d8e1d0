#pragma once

#include <string>
#include <vector>

namespace Cli {

/// Builds one JSON object, member by member, for the tool's --json output.
///
/// Text is taken as UTF-8 and escaped as JSON requires (quotes, backslashes, control
/// characters); keys are the tool's own and are written as they are.
class JsonObject {
public:
    JsonObject& addText(const char* vKey, const std::string& vValue);
    JsonObject& addNumber(const char* vKey, long long vValue);
    JsonObject& addFlag(const char* vKey, bool vValue);
    /// A list of numbers, e.g. "bytes":[1,2,3].
    JsonObject& addNumbers(const char* vKey, const std::vector<long long>& vValues);

    /// The object, e.g. {"name":"NXT","millivolts":8000}.
    std::string str() const;

private:
    void addKey(const char* vKey);

    std::string lMembers;
};

} // namespace Cli

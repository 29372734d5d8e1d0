#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace OstrelTest {

/// A program compiled by Debian's NXC compiler (nbc): the .rxe file and, by name, the index of
/// each variable in the dataspace.
struct CompiledNxc {
    std::vector<std::uint8_t> rxe;
    std::map<std::string, std::size_t> symbols;
};

/// Whether nbc can be run here.
bool haveNbc();

/// Compiles NXC source; nullopt (with nbc's messages in `vErrors`) when it does not compile.
std::optional<CompiledNxc> compileNxc(const std::string& vSource, std::string& vErrors);

/// The same for a file of NXC source.
std::optional<CompiledNxc> compileNxcFile(const std::string& vPath, std::string& vErrors);

} // namespace OstrelTest

/// Skips the test when nbc is missing: CI installs it (scripts/install-deps.sh test).
#define OSTREL_REQUIRE_NBC()                                                                       \
    do {                                                                                           \
        if (!OstrelTest::haveNbc()) {                                                              \
            GTEST_SKIP() << "nbc (Debian package nbc) is not installed: NXC programs cannot be "   \
                            "compiled";                                                            \
        }                                                                                          \
    } while (false)

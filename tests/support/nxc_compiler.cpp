/*
 * Runs the external nbc compiler through the shell and brings its output back into memory. Source
 * text is first written to a temporary .nxc file and then takes the same path as a source file on
 * disk. The program, symbol table and log land in a temporary directory made for that one
 * compilation; they are read while it exists, then deleted along with it.
 */
#include "nxc_compiler.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace OstrelTest {
namespace {

// A file that cannot be opened reads as an empty string; no error is raised.
std::string readAll(const std::string& vPath) {
    std::ifstream lFile(vPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(lFile), std::istreambuf_iterator<char>());
}

// nbc's symbol table: a "#SYMBOLS" section of tab-separated lines, index first, then name.
std::map<std::string, std::size_t> parseSymbols(const std::string& vTable) {
    std::map<std::string, std::size_t> lSymbols;
    std::istringstream lLines(vTable);
    std::string lLine;
    bool lInSymbols = false;
    while (std::getline(lLines, lLine)) {
        if (!lLine.empty() && lLine[0] == '#') {
            // Another '#' heading ends the section, so numbered rows of later tables are not taken
            // for symbols.
            lInSymbols = lLine == "#SYMBOLS";
            continue;
        }
        std::istringstream lFields(lLine);
        std::size_t lIndex = 0;
        std::string lName;
        // A row such as "3<tab>count" stores count -> 3 and ignores further fields; a row that
        // does not start with a number fails the extraction and is skipped.
        if (lInSymbols && lFields >> lIndex >> lName) {
            // emplace keeps the first index if a name turns up twice.
            lSymbols.emplace(lName, lIndex);
        }
    }
    return lSymbols;
}

} // namespace

bool haveNbc() { return std::system("nbc -help >/dev/null 2>&1") == 0; }

std::optional<CompiledNxc> compileNxcFile(const std::string& vPath, std::string& vErrors) {
    char lDirectory[] = "/tmp/ostrel-nxc-XXXXXX";
    if (mkdtemp(lDirectory) == nullptr) {
        vErrors = "no temporary directory";
        return std::nullopt;
    }
    const std::string lBase = lDirectory;
    const std::string lCommand = "nbc -sm- -O='" + lBase + "/p.rxe' -Y='" + lBase + "/p.sym' '" +
                                 vPath + "' >'" + lBase + "/log' 2>&1";
    const int lResult = std::system(lCommand.c_str());
    std::optional<CompiledNxc> lCompiled;
    if (lResult == 0) {
        const std::string lRxe = readAll(lBase + "/p.rxe");
        lCompiled = CompiledNxc{std::vector<std::uint8_t>(lRxe.begin(), lRxe.end()),
                                parseSymbols(readAll(lBase + "/p.sym"))};
    } else {
        vErrors = readAll(lBase + "/log");
    }
    // rmdir only removes an empty directory, so the files go first. After a failed compilation
    // some may not exist, which does no harm here.
    for (const char* lName : {"/p.rxe", "/p.sym", "/log"}) {
        std::remove((lBase + lName).c_str());
    }
    rmdir(lDirectory);
    return lCompiled;
}

std::optional<CompiledNxc> compileNxc(const std::string& vSource, std::string& vErrors) {
    char lPath[] = "/tmp/ostrel-nxc-XXXXXX.nxc";
    // The 4 is the length of ".nxc", the suffix that mkstemps must leave alone behind the X's.
    const int lFile = mkstemps(lPath, 4);
    if (lFile < 0) {
        vErrors = "no temporary file";
        return std::nullopt;
    }
    const bool lWritten =
        write(lFile, vSource.data(), vSource.size()) == static_cast<ssize_t>(vSource.size());
    close(lFile);
    std::optional<CompiledNxc> lCompiled;
    if (lWritten) {
        lCompiled = compileNxcFile(lPath, vErrors);
    }
    unlink(lPath);
    return lCompiled;
}

} // namespace OstrelTest

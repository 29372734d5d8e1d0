// Writes the tool's man pages and bash completion from its command definitions, at build time:
//   ostrel_docs VERSION MAN_DIR COMPLETION_FILE
#include "support/bash_completion.h"
#include "support/man_page.h"
#include "support/ostrel_app.h"

#include <fstream>
#include <iostream>

namespace {

bool write(const std::string& vPath, const std::string& vText) {
    std::ofstream lFile(vPath, std::ios::binary | std::ios::trunc);
    lFile << vText;
    // Closing flushes the buffered text, so a failure that only shows at that point, such as a
    // full disk, still sets the stream state tested next.
    lFile.close();
    if (!lFile) {
        std::cerr << "ostrel_docs: cannot write " << vPath << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: ostrel_docs VERSION MAN_DIR COMPLETION_FILE\n";
        return 2;
    }
    const std::string lVersion = argv[1];
    const std::string lManDir = argv[2];
    bool lWritten = true;
    Cli::visitOstrel([&](const CLI::App& vTool) {
        // write() stands to the left of && so that it runs even after an earlier failure; one bad
        // file does not stop the rest, but the exit code still becomes 1.
        lWritten = write(lManDir + "/ostrel.1", Cli::toolManPage(vTool, lVersion)) && lWritten;
        // An empty filter makes CLI11 return every direct subcommand rather than only those
        // parsed.
        for (const CLI::App* lCommand : vTool.get_subcommands({})) {
            lWritten = write(lManDir + "/ostrel-" + lCommand->get_name() + ".1",
                             Cli::commandManPage(*lCommand, lVersion)) &&
                       lWritten;
        }
        lWritten = write(argv[3], Cli::bashCompletion(vTool)) && lWritten;
    });
    return lWritten ? 0 : 1;
}

/*
 * Takes a program file from the local disk to running on the brick. The name is checked first,
 * then the file is compiled or read, and only then is the brick connected, so a bad name or a
 * failed compile leaves a running program alone. On the brick each step is checked before the
 * next, and the first real failure ends the run with its exit code.
 */
#include "program_run.h"

#include "local_file.h"
#include "nxc_compile.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>

namespace Cli {
namespace {

bool endsWithNxc(const std::string& vPath) {
    // With fewer than four characters the subtraction below would wrap around and substr would
    // throw.
    if (vPath.size() < 4) {
        return false;
    }
    std::string lEnd = vPath.substr(vPath.size() - 4);
    for (char& lChar : lEnd) {
        // Folds only A to Z, whatever the locale, so "Demo.NXC" counts as source too.
        lChar = static_cast<char>(lChar >= 'A' && lChar <= 'Z' ? lChar - 'A' + 'a' : lChar);
    }
    return lEnd == ".nxc";
}

} // namespace

int runProgramFile(const std::string& vPath, const CommandContext& vContext) {
    const bool lNxc = endsWithNxc(vPath);
    std::string lName = baseName(vPath);
    if (lNxc) {
        // The brick gets the compiled file's name: "Demo.nxc" becomes "Demo.rxe". The four
        // characters cut are the ending found above.
        lName = lName.substr(0, lName.size() - 4) + ".rxe";
    }
    if (const char* lProblem = Ostrel::fileNameProblem(lName)) {
        reportError(vContext, "'" + lName + "' cannot be a file on the brick: " + lProblem);
        return kExitUsage;
    }
    if (!Ostrel::isExecutableFileName(lName)) {
        reportError(vContext, "'" + vPath + "' is no program: give an .nxc or .rxe file");
        return kExitUsage;
    }
    std::vector<std::uint8_t> lProgram;
    const std::string lProblem =
        lNxc ? compileNxc(vPath, lProgram) : readLocalFile(vPath, lProgram);
    // Both helpers return an empty string for success and put the bytes in lProgram.
    if (!lProblem.empty()) {
        reportError(vContext, lProblem);
        return kExitFailed;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // A brick only starts a program when none runs, and takes a new file only under a free
    // name: stop, remove, push, start. "No program" and "no such file" are no failures here.
    const auto lStatus = [&] { return lBlock->getCommunication()->lastOutcome().brickStatus; };
    // lStatus() looks at the last exchange, so it must be read before any other command is sent.
    if (!lBlock->stopProgram() && lStatus() != Comm::BrickStatus::kNoProgram) {
        return checkLastExchange(*lBlock, vContext);
    }
    auto lFiles = lBlock->files();
    if (!lFiles.remove(lName) && lStatus() != Comm::BrickStatus::kFileNotFound) {
        return checkLastExchange(*lBlock, vContext);
    }
    // By now the old file of this name is gone, and a failed upload does not bring it back.
    lFiles.upload(lName, lProgram);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    // Reached only after the upload has passed its check, so a partly sent program is never
    // started.
    lBlock->startProgram(lName);
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    writeResult(vContext,
                JsonObject()
                    .addText("started", lName)
                    .addNumber("size", lProgram.size())
                    .addFlag("compiled", lNxc),
                "started " + lName + " (" + std::to_string(lProgram.size()) + " bytes" +
                    (lNxc ? ", compiled by nbc)" : ")"));
    return kExitOk;
}

} // namespace Cli

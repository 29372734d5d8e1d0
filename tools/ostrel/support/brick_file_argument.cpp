/*
 * Wraps the library's name and pattern checks as CLI11 validators, so that a bad argument is
 * refused while the command line is parsed.
 */
#include "support/brick_file_argument.h"

#include <ostrel/file_name.h>

namespace Cli {
namespace {

CLI::Validator nameValidator(const char* (*vProblem)(const std::string&), const char* vWhat) {
    return CLI::Validator(
        [vProblem, vWhat](const std::string& vName) -> std::string {
            // A null problem means the name is fine, which CLI11 expects as an empty string; other
            // text becomes the parse error.
            const char* lProblem = vProblem(vName);
            return lProblem == nullptr ? "" : std::string(vWhat) + " '" + vName + "' " + lProblem;
        },
        "NAME", vWhat);
}

} // namespace

CLI::Validator brickFileNameValidator() {
    return nameValidator(&Ostrel::fileNameProblem, "file name");
}

CLI::Validator brickFilePatternValidator() {
    return nameValidator(&Ostrel::filePatternProblem, "file pattern");
}

} // namespace Cli

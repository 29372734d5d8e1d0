#include "support/private_file.h"

#include <fstream>

// Windows keeps a user's files to the user through the folder's access list (the profile's
// folders are the user's alone); the file itself carries no mode bits to check.
namespace Cli {

PrivateRead readPrivateFile(const std::string& vPath, std::size_t vLimit, std::string& vText,
                            std::string& vWhy) {
    std::ifstream lFile(vPath, std::ios::binary);
    if (!lFile) {
        return PrivateRead::Missing;
    }
    std::string lText;
    char lChar = 0;
    while (lText.size() <= vLimit && lFile.get(lChar)) {
        lText += lChar;
    }
    if (lText.size() > vLimit) {
        vWhy = vPath + " is longer than a key";
        return PrivateRead::Failed;
    }
    vText = lText;
    return PrivateRead::Read;
}

std::string writePrivateFile(const std::string& vPath, const std::string& vText) {
    if (std::ifstream(vPath)) {
        return "cannot create " + vPath + ": it exists";
    }
    std::ofstream lFile(vPath, std::ios::binary);
    lFile << vText;
    lFile.close();
    return lFile ? "" : "cannot write " + vPath;
}

} // namespace Cli

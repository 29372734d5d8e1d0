#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace OstrelTest {

/// A folder of its own under /tmp, removed with what is in it.
class TempFolder {
public:
    TempFolder() {
        char lTemplate[] = "/tmp/ostrel-test-XXXXXX";
        lPath = ::mkdtemp(lTemplate) != nullptr ? lTemplate : "";
    }
    ~TempFolder() { std::system(("rm -rf '" + lPath + "'").c_str()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& vName) const { return lPath + "/" + vName; }
    /// Writes a file of that text into the folder; its path.
    std::string write(const std::string& vName, const std::string& vText) const {
        std::ofstream(path(vName)) << vText;
        return path(vName);
    }

private:
    std::string lPath;
};

} // namespace OstrelTest

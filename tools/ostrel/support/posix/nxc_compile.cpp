#include "support/nxc_compile.h"

#include "support/local_file.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Cli {

// nbc's messages go to standard error, keeping standard output for the result.
std::string compileNxc(const std::string& vSource, std::vector<std::uint8_t>& vRxe) {
    char lOutput[] = "/tmp/ostrel-program-XXXXXX.rxe";
    const int lFile = mkstemps(lOutput, 4);
    if (lFile < 0) {
        return "cannot make a temporary file for the compiled program";
    }
    close(lFile);
    const std::string lTarget = std::string("-O=") + lOutput;
    const char* const lArguments[] = {"nbc", "-sm-", lTarget.c_str(), vSource.c_str(), nullptr};
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, STDERR_FILENO, STDOUT_FILENO);
    pid_t lChild = 0;
    const int lSpawned = posix_spawnp(&lChild, "nbc", &lActions, nullptr,
                                      const_cast<char* const*>(lArguments), environ);
    posix_spawn_file_actions_destroy(&lActions);
    int lStatus = 0;
    std::string lProblem;
    if (lSpawned != 0) {
        lProblem = "cannot run nbc, the NXC compiler (Debian package nbc): it is not installed";
    } else if (waitpid(lChild, &lStatus, 0) != lChild || !WIFEXITED(lStatus) ||
               WEXITSTATUS(lStatus) != 0) {
        lProblem = "nbc could not compile " + vSource;
    } else {
        lProblem = readLocalFile(lOutput, vRxe);
    }
    std::remove(lOutput);
    return lProblem;
}

} // namespace Cli

/*
 * Compiles NXC source by running nbc as a child process and loads the program it writes. nbc
 * writes to a temporary file and its messages come back through a pipe; they are used only when it
 * fails. The temporary file is removed on success and failure alike.
 */
#include "support/nxc_compile.h"

#include "support/local_file.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Cli {
namespace {

// nbc names the source in its messages after the output file ("/tmp/ostrel-program-ab12.nxc"
// for "-O=/tmp/ostrel-program-ab12.rxe"); the user knows it by the name they gave.
std::string withSourceName(std::string vMessages, const std::string& vOutput,
                           const std::string& vSource) {
    // Cuts the four characters of ".rxe", so vOutput must end in a suffix of that length.
    const std::string lNamed = vOutput.substr(0, vOutput.size() - 4) + ".nxc";
    // The search goes on behind the inserted name, so a vSource that itself contains lNamed cannot
    // make it loop forever.
    for (std::size_t lAt = 0; (lAt = vMessages.find(lNamed, lAt)) != std::string::npos;
         lAt += vSource.size()) {
        vMessages.replace(lAt, lNamed.size(), vSource);
    }
    while (!vMessages.empty() && (vMessages.back() == '\n' || vMessages.back() == '\r')) {
        vMessages.pop_back();
    }
    return vMessages;
}

} // namespace

// nbc's messages (on its standard output and error) become the reason it failed.
std::string compileNxc(const std::string& vSource, std::vector<std::uint8_t>& vRxe) {
    char lOutput[] = "/tmp/ostrel-program-XXXXXX.rxe";
    // The 4 is the length of ".rxe", which mkstemps() leaves in place while it fills in the X's.
    // The file is created here, which reserves the name; only the name is needed afterwards.
    const int lFile = mkstemps(lOutput, 4);
    if (lFile < 0) {
        return "cannot make a temporary file for the compiled program";
    }
    close(lFile);
    int lPipe[2];
    if (pipe(lPipe) != 0) {
        std::remove(lOutput);
        return "cannot run nbc, the NXC compiler: no pipe for its messages";
    }
    const std::string lTarget = std::string("-O=") + lOutput;
    const char* const lArguments[] = {"nbc", "-sm-", lTarget.c_str(), vSource.c_str(), nullptr};
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, lPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&lActions, lPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&lActions, lPipe[0]);
    pid_t lChild = 0;
    const int lSpawned = posix_spawnp(&lChild, "nbc", &lActions, nullptr,
                                      const_cast<char* const*>(lArguments), environ);
    posix_spawn_file_actions_destroy(&lActions);
    // The parent's writing end must be closed before the loop below: read() reports the end only
    // when no writer is left. If nbc did not start, the loop thus ends at once.
    close(lPipe[1]);
    std::string lMessages;
    char lChunk[4096];
    // Reading comes before waitpid(), since nbc would block on a full pipe and never exit while
    // the tool waited for it.
    for (ssize_t lRead; (lRead = read(lPipe[0], lChunk, sizeof lChunk)) != 0;) {
        if (lRead > 0) {
            lMessages.append(lChunk, static_cast<std::size_t>(lRead));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(lPipe[0]);
    int lStatus = 0;
    std::string lProblem;
    if (lSpawned != 0) {
        lProblem = "cannot run nbc, the NXC compiler (Debian package nbc): it is not installed";
    } else if (waitpid(lChild, &lStatus, 0) != lChild || !WIFEXITED(lStatus) ||
               WEXITSTATUS(lStatus) != 0) {
        const std::string lSaid = withSourceName(lMessages, lOutput, vSource);
        // With no messages the text ends after the source's name, without a colon.
        lProblem = "nbc could not compile " + vSource + (lSaid.empty() ? "" : ":\n" + lSaid);
    } else {
        lProblem = readLocalFile(lOutput, vRxe);
    }
    std::remove(lOutput);
    return lProblem;
}

} // namespace Cli

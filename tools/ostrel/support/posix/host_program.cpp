/*
 * Runs a shell command beside the tool as a child process and ends it again. start() keeps the
 * child's id in lChild, running() polls it without blocking, and stop() builds on running(). A
 * negative lChild means there is no child to wait for; lExit then holds how the last one ended.
 */
#include "support/host_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Cli {

HostProgram::~HostProgram() { stop(); }

std::string HostProgram::start(const std::string& vCommand, const std::string& vVariable,
                               const std::string& vValue) {
    // The environment is the tool's own with the one variable set anew.
    std::vector<std::string> lVariables;
    // The "=" makes only the exact name match: for "PORT", "PORT=1" is dropped and "PORTS=1"
    // stays.
    const std::string lPrefix = vVariable + "=";
    for (char** lEntry = environ; *lEntry != nullptr; ++lEntry) {
        if (std::string(*lEntry).compare(0, lPrefix.size(), lPrefix) != 0) {
            lVariables.emplace_back(*lEntry);
        }
    }
    lVariables.push_back(lPrefix + vValue);
    std::vector<char*> lEnvironment;
    lEnvironment.reserve(lVariables.size() + 1);
    for (std::string& lVariable : lVariables) {
        // These pointers lead into the strings of lVariables, which must not change or grow until
        // posix_spawn() has returned.
        lEnvironment.push_back(lVariable.data());
    }
    lEnvironment.push_back(nullptr);
    const char* const lArguments[] = {"sh", "-c", vCommand.c_str(), nullptr};
    // What it prints goes to standard error, keeping standard output for the run's result.
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, STDERR_FILENO, STDOUT_FILENO);
    pid_t lPid = 0;
    const int lSpawned = posix_spawn(&lPid, "/bin/sh", &lActions, nullptr,
                                     const_cast<char* const*>(lArguments), lEnvironment.data());
    posix_spawn_file_actions_destroy(&lActions);
    if (lSpawned != 0) {
        return "cannot start /bin/sh for '" + vCommand + "'";
    }
    lChild = lPid;
    return "";
}

bool HostProgram::running() {
    if (lChild < 0) {
        return false;
    }
    int lStatus = 0;
    const pid_t lDone = waitpid(static_cast<pid_t>(lChild), &lStatus, WNOHANG);
    if (lDone == 0) {
        return true;
    }
    // A signal becomes an exit code as in a shell: SIGTERM (15) gives 143. The child has been
    // reaped here, so its id is given up at once; the system may hand it to another process.
    lExit = lDone < 0 ? 1 : WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : 128 + WTERMSIG(lStatus);
    lChild = -1;
    return false;
}

void HostProgram::stop() {
    if (!running()) {
        return;
    }
    kill(static_cast<pid_t>(lChild), SIGTERM);
    // Up to 100 waits of 10 ms, about a second, for the child to end by itself. running() also
    // reaps it and sets lExit.
    for (int lWait = 0; lWait < 100 && running(); ++lWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running()) {
        kill(static_cast<pid_t>(lChild), SIGKILL);
        int lStatus = 0;
        // SIGKILL cannot be caught, so this wait may block; without it the child would stay a
        // zombie.
        waitpid(static_cast<pid_t>(lChild), &lStatus, 0);
        lExit = 128 + SIGKILL;
        lChild = -1;
    }
}

} // namespace Cli

/*
 * Passes the command line and standard streams to runOstrel and returns its exit code.
 */
#include "support/ostrel_app.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    return Cli::runOstrel(argc, argv, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}

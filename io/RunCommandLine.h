#pragma once

#include <CLI/CLI.hpp>

constexpr int usageError = 2;  // exit status of a command line that cannot be used

// Adds --version, parses the command line into `app` and runs its callbacks. Returns the exit
// status: 0 on success and for --help and --version, usageError for a command line that cannot
// be used (its message on standard error), 1 for any other failure, whose message goes to
// standard error after the program's name.
int runCommandLine(CLI::App& app, int argc, char** argv);

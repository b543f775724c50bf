#pragma once

#include <CLI/CLI.hpp>

// Parses the command line into `app` and runs its callbacks. Returns the exit status: 0 on
// success, CLI11's status for a parse error or --help, 1 for any other failure, whose message
// goes to standard error after the program's name.
int runCommandLine(CLI::App& app, int argc, char** argv);

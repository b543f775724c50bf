#include "io/RunCommandLine.h"

#include <cstdio>
#include <exception>
#include <iostream>

namespace {

// The exit status once everything printed on standard output (the help text, the version) is
// written: 1, after a message, if it could not be.
int afterWritingOutput(const CLI::App& app, int status) {
    std::cout.flush();
    if (status == 0 && (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        std::cerr << app.get_name() << ": cannot write standard output\n";
        return 1;
    }
    return status;
}

// As Unix programs do, the last of a repeated single-valued option wins, in every subcommand.
void letTheLastWin(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        if (option->get_expected_max() <= 1) {
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
    for (CLI::App* command : app.get_subcommands({})) {
        letTheLastWin(*command);
    }
}

}  // namespace

int runCommandLine(CLI::App& app, int argc, char** argv) {
    app.set_version_flag("--version", app.get_name() + " " TALLOWAVE_VERSION);
    letTheLastWin(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& request) {  // --help and --version
        return afterWritingOutput(app, app.exit(request));
    } catch (const CLI::ParseError& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\n"
                  << "Run with --help for more information.\n";
        return usageError;
    } catch (const std::exception& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\n";
        return 1;
    }
    return afterWritingOutput(app, 0);
}

#include "io/RunCommandLine.h"

#include <cstdio>
#include <exception>
#include <iostream>

namespace {

// The exit status once everything printed on standard output (the help text, say) is written:
// 1, after a message, if it could not be.
int afterWritingOutput(const CLI::App& app, int status) {
    std::cout.flush();
    if (status == 0 && (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        std::cerr << app.get_name() << ": cannot write standard output\n";
        return 1;
    }
    return status;
}

}  // namespace

int runCommandLine(CLI::App& app, int argc, char** argv) {
    app.set_version_flag("--version", app.get_name() + " " TALLOWAVE_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end the parse with a success; every other code means a usage
        // error.
        return afterWritingOutput(app, app.exit(error) == 0 ? 0 : usageError);
    } catch (const std::exception& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\n";
        return 1;
    }
    return afterWritingOutput(app, 0);
}

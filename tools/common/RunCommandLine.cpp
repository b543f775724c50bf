#include "tools/common/RunCommandLine.h"

#include <exception>
#include <iostream>

int runCommandLine(CLI::App& app, int argc, char** argv) {
    app.set_version_flag("--version", app.get_name() + " " TALLOWAVE_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end the parse with a success; every other code means a usage
        // error.
        return app.exit(error) == 0 ? 0 : usageError;
    } catch (const std::exception& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// The command-line scanner: the input split at its NUL bytes is the argument vector after the
// program name.

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"

using fuzzsupport::require;

namespace {

std::vector<std::string> splitAtNul(std::string_view input) {
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string_view::npos; start = end + 1) {
        arguments.emplace_back(input.substr(start, end - start));
    }
    arguments.emplace_back(input.substr(start));
    return arguments;
}

// A text setting points at one of the arguments or holds the default text.
bool isDefaultOrArgument(const char* setting, std::string_view fallback,
                         const std::vector<const char*>& argv) {
    for (const char* argument : argv) {
        if (setting == argument) {
            return true;
        }
    }
    return setting == fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = splitAtNul(fuzzsupport::asText(data, size));
    std::vector<const char*> argv{"tallowave"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;

    RunSettings settings = CommandLine(fuzzsupport::discardedMessages()).scan(argc, argv.data());
    const RunSettings defaults;
    require(isDefaultOrArgument(settings.fileName, defaults.fileName, argv));
    require(isDefaultOrArgument(settings.phrase, defaults.phrase, argv));
    require(settings.mode == ModulationMode::Bpsk || settings.mode == ModulationMode::Qpsk ||
            settings.mode == ModulationMode::QpskReverse);
    return 0;
}

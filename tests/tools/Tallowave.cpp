/*
 * Drives the tallowave executable through shell commands run in a scratch directory it refers to
 * but does not own, which must therefore outlive it. The constructor puts the alphabet there,
 * transmit leaves a waveform file, and receive decodes such a file and cuts the phrase out of the
 * printed text.
 */
#include "Tallowave.h"

#include <filesystem>

namespace {

constexpr const char* trailer = "\nReception complete\n";

// The position after the third newline, or npos.
size_t afterSummary(const std::string& output) {
    size_t position = 0;
    for (int line = 0; line < 3; ++line) {
        position = output.find('\n', position);
        if (position == std::string::npos) {
            return position;
        }
        ++position;
    }
    return position;
}

}  // namespace

Tallowave::Tallowave(const ScratchDirectory& directory) : directory(directory) {
    std::filesystem::copy_file(TALLOWAVE_SOURCE_DIR "/alphabet.txt", directory.path("alphabet.txt"),
                               std::filesystem::copy_options::overwrite_existing);
}

bool Tallowave::transmit(const std::string& mode, const std::string& phrase,
                         const std::string& name) const {
    // The phrase travels in single quotes, so it may hold spaces and newlines but no single quote.
    std::string command = std::string(TALLOWAVE_EXECUTABLE) + " -x" + mode + " '" + phrase +
                          "' -f " + name + " -c 1000";
    return directory.run(command).status == 0;
}

std::string Tallowave::receive(const std::string& mode, const std::string& name) const {
    std::string command =
        std::string(TALLOWAVE_EXECUTABLE) + " -r" + mode + " -f " + name + " -c 1000";
    ScratchDirectory::Result result = directory.run(command);
    const std::string& output = result.output;
    size_t start = afterSummary(output);
    size_t end = output.rfind(trailer);
    // An empty phrase is valid: with start 40 and end 41 the result is "". The npos test on start
    // comes first, as npos + 1 wraps to 0.
    if (result.status != 0 || start == std::string::npos || end == std::string::npos ||
        end < start + 1) {
        return "unexpected output (status " + std::to_string(result.status) + "): " + output;
    }
    return output.substr(start + 1, end - start - 1);
}

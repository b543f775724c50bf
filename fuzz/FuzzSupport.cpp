/*
 * Supplies the fuzz targets with a property check, a message sink, a scratch file and a choice of
 * mode and frequency from one byte. Sink and scratch file are made on first use and then shared,
 * so each write replaces the content behind paths returned earlier.
 */
#include "FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

namespace {

// Creates the file on first use and removes it when the process ends normally.
class ScratchFile {
  public:
    ScratchFile()
        : path((std::filesystem::temp_directory_path() / "tallowave-fuzz-XXXXXX").string()) {
        // mkstemp replaces the X characters in path itself, so path then names the created file.
        int descriptor = mkstemp(path.data());
        require(descriptor >= 0);
        close(descriptor);
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string path;
};

}  // namespace

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::FILE* discardedMessages() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    require(sink != nullptr);
    return sink;
}

const char* writeScratchFile(std::string_view content) {
    static ScratchFile scratch;
    std::FILE* file = std::fopen(scratch.path.c_str(), "wb");
    require(file != nullptr);
    require(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    // Closing writes out what is still buffered, so a late write error shows here.
    require(std::fclose(file) == 0);
    return scratch.path.c_str();
}

ModeAndCentre pickModeAndCentre(uint8_t byte) {
    constexpr int16_t unusual[] = {-1, -1000, -32768, 32767, 11025, 22050};
    auto mode = static_cast<ModulationMode>(byte % 3);
    int step = byte / 3;  // 0..85
    constexpr int normalSteps = 80;
    if (step < normalSteps) {
        return {mode, static_cast<int16_t>(step * 70)};
    }
    // Steps 80 to 85 match the six entries: byte 243 gives mode 0, step 81 and so -1000.
    return {mode, unusual[step - normalSteps]};
}

}  // namespace fuzzsupport

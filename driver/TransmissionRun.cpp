#include "driver/TransmissionRun.h"

#include <sys/stat.h>

#include "common/SafeOutputFile.h"
#include "driver/AlphabetLoader.h"
#include "driver/SampleWriter.h"
#include "driver/Transmitter.h"

namespace {

// The alphabet file that the run reads.
const char* alphabetPath() {
    return AlphabetLoader::defaultPath;
}

// True when both names lead, through any symbolic links, to one existing file.
bool sameFile(const char* first, const char* second) {
    struct stat a = {};
    struct stat b = {};
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages) {
    Transmitter transmitter(mode, centreFrequency);
    // The waveform would replace the very alphabet it is coded with.
    if (sameFile(fileName, alphabetPath())) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    SafeOutputFile output(fileName);
    if (!output.isOpen()) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    bool alphabetLoaded = AlphabetLoader(messages).load(transmitter.encoder());

    SampleWriter writer(output.stream());
    transmitter.sendFrame(phrase, writer);
    if (!writer.flush() || !output.commit()) {
        std::fprintf(messages, "Failed to write: %s\n", fileName);
        return 1;
    }
    return alphabetLoaded ? 0 : 1;
}

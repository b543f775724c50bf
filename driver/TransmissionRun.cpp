/*
 * Codes a phrase as a waveform file, after refusing an output path that names the alphabet file.
 * Status 0 needs both a loaded alphabet and a committed file.
 */
#include "driver/TransmissionRun.h"

#include "common/SafeOutputFile.h"
#include "driver/AlphabetLoader.h"
#include "driver/SampleWriter.h"
#include "driver/Transmitter.h"

namespace {

// The alphabet file that the run reads.
const char* alphabetPath() {
    return AlphabetLoader::defaultPath;
}

}  // namespace

int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages) {
    Transmitter transmitter(mode, centreFrequency);
    // The waveform would replace the very alphabet it is coded with.
    if (SafeOutputFile::sameFile(fileName, alphabetPath())) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    SafeOutputFile output(fileName);
    if (!output.isOpen()) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    // A failed load does not stop the run: the frame is still sent and the file committed, but the
    // status is 1.
    bool alphabetLoaded = AlphabetLoader(messages).load(transmitter.encoder());

    SampleWriter writer(output.stream());
    transmitter.sendFrame(phrase, writer);
    // The flush must come first, as it hands over the last buffered lines; if it fails, commit is
    // skipped.
    if (!writer.flush() || !output.commit()) {
        std::fprintf(messages, "Failed to write: %s\n", fileName);
        return 1;
    }
    return alphabetLoaded ? 0 : 1;
}

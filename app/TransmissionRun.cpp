#include "app/TransmissionRun.h"

#include <string>

#include "common/SafeOutputFile.h"
#include "driver/AlphabetLoader.h"
#include "driver/SampleWriter.h"
#include "driver/Transmitter.h"

int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages) {
    Transmitter transmitter(mode, centreFrequency);
    const std::string alphabet = AlphabetLoader::locate();
    // The waveform would replace the very alphabet it is coded with.
    if (SafeOutputFile::sameFile(fileName, alphabet.c_str())) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    SafeOutputFile output(fileName);
    if (!output.isOpen()) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    // Without the alphabet every character would go out as an empty symbol: a waveform that
    // looks whole but carries nothing is not written.
    if (!AlphabetLoader(messages, alphabet)
             .warnOn(stderr, "tallowave")
             .load(transmitter.encoder())) {
        output.discard();
        return 1;
    }

    SampleWriter writer(output.stream());
    transmitter.sendFrame(phrase, writer);
    if (!writer.flush() || !output.commit()) {
        std::fprintf(messages, "Failed to write: %s\n", fileName);
        return 1;
    }
    return 0;
}

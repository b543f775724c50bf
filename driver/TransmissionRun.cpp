#include "driver/TransmissionRun.h"

#include "driver/AlphabetLoader.h"
#include "driver/SampleWriter.h"
#include "driver/Transmitter.h"

int runTransmission(const char* fileName, const char* phrase, int16_t centreFrequency,
                    ModulationMode mode, std::FILE* messages) {
    Transmitter transmitter(mode, centreFrequency);
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr) {
        std::fprintf(messages, "Failed to open: %s\n", fileName);
        return 1;
    }
    bool alphabetLoaded =
        AlphabetLoader(messages).warnOn(stderr, "tallowave").load(transmitter.encoder());

    SampleWriter writer(file);
    transmitter.sendFrame(phrase, writer);
    bool written = writer.flush();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(messages, "Failed to write: %s\n", fileName);
        return 1;
    }
    return alphabetLoaded ? 0 : 1;
}

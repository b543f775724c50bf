#include "driver/ReceptionRun.h"

#include <memory>

#include "decode/TextSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/ReceptionChain.h"
#include "driver/WaveformReader.h"

namespace {

// Pushes every sample of the file into the chain; false if the file cannot be opened or read
// (a directory, say, opens but gives a read error instead of samples).
bool demodulateFile(const char* fileName, ReceptionChain& chain) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName, "r"), std::fclose);
    if (!file) {
        return false;
    }
    WaveformReader reader(file.get());
    chain.processStream([&reader](int32_t& sample) {
        int16_t line = 0;
        bool more = reader.next(line);
        sample = line;
        return more;
    });
    return std::ferror(file.get()) == 0;
}

}  // namespace

int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output) {
    TextSink textSink(output);
    bool alphabetLoaded = false;
    bool fileRead = false;
    {
        ReceptionChain chain(mode, centreFrequency, textSink);
        alphabetLoaded = AlphabetLoader(output).warnOn(stderr, "tallowave").load(chain.decoder());
        fileRead = demodulateFile(fileName, chain);
        if (fileRead) {
            chain.finish();
        } else {
            std::fprintf(output, "Can't open %s for read\n", fileName);
        }
    }
    std::fputs("\nReception complete\n", output);
    return alphabetLoaded && fileRead ? 0 : 1;
}

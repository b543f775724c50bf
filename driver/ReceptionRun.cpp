#include "driver/ReceptionRun.h"

#include <memory>
#include <string_view>

#include "decode/TextSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/LineReader.h"
#include "driver/ReceptionChain.h"
#include "driver/TextNumbers.h"

namespace {

// Pushes every sample of the file into the chain; false if the file cannot be opened.
bool demodulateFile(const char* fileName, ReceptionChain& chain) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName, "r"), std::fclose);
    if (!file) {
        return false;
    }
    LineReader reader(file.get());
    std::string_view line;
    while (reader.next(line)) {
        chain.processSample(textnumbers::parseDecimal16(line));
    }
    return true;
}

}  // namespace

int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output) {
    TextSink textSink(output);
    bool alphabetLoaded = false;
    bool fileRead = false;
    {
        ReceptionChain chain(mode, centreFrequency, textSink);
        alphabetLoaded = AlphabetLoader(output).load(chain.decoder());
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

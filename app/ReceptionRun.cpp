#include "app/ReceptionRun.h"

#include <memory>

#include "decode/TextSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/ReceptionChain.h"
#include "driver/WaveformReader.h"

namespace {

// Samples between two writes of the decoded text, about six seconds of signal: often enough to
// stop soon after the output fails, rarely enough to cost nothing.
constexpr uint32_t samplesPerFlush = 1u << 16;

// Pushes every sample of the file into the chain, stopping early if the text can no longer be
// written; false if the file cannot be opened or read (a directory, say, opens but gives a read
// error instead of samples).
bool demodulateFile(const char* fileName, ReceptionChain& chain, TextSink& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName, "r"), std::fclose);
    if (!file) {
        return false;
    }
    WaveformReader reader(file.get());
    uint32_t untilFlush = samplesPerFlush;
    chain.processStream([&](int32_t& sample) {
        if (--untilFlush == 0) {
            untilFlush = samplesPerFlush;
            if (!text.flush()) {
                return false;
            }
        }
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
        // The messages so far go out before any text, and a failing output ends the run here.
        if (textSink.flush()) {
            fileRead = demodulateFile(fileName, chain, textSink);
            if (fileRead && !textSink.failed()) {
                chain.finish();
            }
        }
        if (!fileRead && textSink.flush()) {
            std::fprintf(output, "Can't open %s for read\n", fileName);
        }
    }
    if (textSink.flush()) {
        std::fputs("\nReception complete\n", output);
    }
    if (!textSink.flush()) {
        std::fputs("Failed to write: standard output\n", stderr);
        return 1;
    }
    return alphabetLoaded && fileRead ? 0 : 1;
}

#include "app/ReceptionRun.h"

#include <memory>
#include <optional>
#include <string>

#include "decode/TextSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/AudioSignature.h"
#include "driver/ReceptionChain.h"
#include "driver/WaveformReader.h"

namespace {

// Samples between two writes of the decoded text, about six seconds of signal: often enough to
// stop soon after the output fails, rarely enough to cost nothing.
constexpr uint32_t samplesPerFlush = 1u << 16;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Pushes every sample of the file into the chain, stopping early if the text can no longer be
// written; false if the file cannot be read (a directory, say, opens but gives a read error
// instead of samples).
bool demodulateFile(std::FILE* file, ReceptionChain& chain, TextSink& text) {
    WaveformReader reader(file);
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
    return std::ferror(file) == 0;
}

// True, after a message, when the file is audio rather than waveform text: its samples would be
// read as lines of nonsense and the reception would seem to succeed.
bool refusedAsAudio(const char* fileName, std::FILE* file) {
    std::optional<std::string> format = file ? AudioSignature::formatOfStream(file) : std::nullopt;
    if (format) {
        std::fprintf(stderr,
                     "tallowave: %s is %s audio, not a waveform text file; convert it with "
                     "tallowave-wav from-audio\n",
                     fileName, format->c_str());
    }
    return format.has_value();
}

}  // namespace

int runReception(const char* fileName, int16_t centreFrequency, ModulationMode mode,
                 std::FILE* output) {
    File file(std::fopen(fileName, "r"), std::fclose);
    if (refusedAsAudio(fileName, file.get())) {
        return 1;
    }
    TextSink textSink(output);
    bool alphabetLoaded = false;
    bool fileRead = false;
    {
        ReceptionChain chain(mode, centreFrequency, textSink);
        alphabetLoaded = AlphabetLoader(output).warnOn(stderr, "tallowave").load(chain.decoder());
        // The messages so far go out before any text, and a failing output ends the run here.
        if (textSink.flush()) {
            fileRead = file && demodulateFile(file.get(), chain, textSink);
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

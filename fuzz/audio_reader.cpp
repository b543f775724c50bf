// The companion programs' audio reader: arbitrary bytes as an audio file (WAV headers and
// whatever else libsndfile recognises), read to the end and resampled to the waveform's rate as
// tallowave-wav from-audio does, and rounded to 16 bits. A file either is refused with an
// exception or gives a rate in the accepted range; any sample value, NaN included, rounds.

#include <exception>
#include <vector>

#include "FuzzSupport.h"
#include "io/AudioReader.h"
#include "io/Resampler.h"
#include "io/SampleClipper.h"
#include "io/TextSampleReader.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzzsupport::writeScratchFile(fuzzsupport::asText(data, size));
    try {
        AudioReader audio(path);
        require(audio.sampleRate() >= ModeProfile::lowestAudioRate &&
                audio.sampleRate() <= ModeProfile::highestAudioRate && audio.channels() >= 1);
        Resampler resampler(audio.sampleRate(), TextSampleReader::sampleRate);
        SampleClipper clipper;
        std::vector<double> block;
        std::vector<double> resampled;
        for (audio.read(block, 4096); !block.empty(); audio.read(block, 4096)) {
            resampled.clear();
            resampler.process(block, resampled);
            for (double sample : resampled) {
                clipper.toInt16(sample);
            }
        }
        resampled.clear();
        resampler.finish(resampled);
    } catch (const std::exception&) {
        // Refused with a message: what the program reports and exits 1 on.
    }
    return 0;
}

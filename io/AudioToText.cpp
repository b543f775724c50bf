/*
 * Pumps audio block by block from the reader to the text writer, passing it through a resampler
 * only when the rates differ. The input is opened first, so a missing or refused one throws before
 * the output is touched.
 */
#include "io/AudioToText.h"

#include <optional>
#include <vector>

#include "io/AudioReader.h"
#include "io/ClippingTextWriter.h"
#include "io/FileStream.h"
#include "io/Resampler.h"
#include "io/TextSampleReader.h"

namespace {

constexpr size_t blockSize = 8192;  // frames converted at a time

}  // namespace

SampleReport AudioToText::run(const std::string& audioPath, const std::string& textPath) {
    AudioReader audio(audioPath);
    FileStream text = FileStream::openForWriting(textPath);
    ClippingTextWriter writer(text.get());
    std::optional<Resampler> resampler;
    if (audio.sampleRate() != TextSampleReader::sampleRate) {
        resampler.emplace(audio.sampleRate(), TextSampleReader::sampleRate);
    }
    std::vector<double> block;
    std::vector<double> resampled;
    for (audio.read(block, blockSize); !block.empty(); audio.read(block, blockSize)) {
        if (!resampler) {
            writer.write(block);
            continue;
        }
        resampled.clear();
        resampler->process(block, resampled);
        writer.write(resampled);
    }
    // The resampler still holds back samples when the input ends; without finish the text would
    // lose its tail.
    if (resampler) {
        resampled.clear();
        resampler->finish(resampled);
        writer.write(resampled);
    }
    // The writer must flush into the stream before close ends it.
    writer.flush();
    text.close();
    return writer.report();
}

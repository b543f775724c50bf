/*
 * Pulls mono blocks from the audio source until one comes back empty and passes them to the text
 * writer, through a resampler only when the sample rates differ.
 */
#include "tools/wav/AudioToText.h"

#include <optional>
#include <vector>

#include "tools/common/ClippingTextWriter.h"
#include "tools/common/FileStream.h"
#include "tools/common/Resampler.h"
#include "tools/common/TextSampleReader.h"
#include "tools/wav/AudioReader.h"

namespace {

constexpr size_t blockSize = 8192;  // frames converted at a time

}  // namespace

SampleReport AudioToText::run(const std::string& audioPath, const std::string& textPath) {
    // Opened before the output, so unreadable audio throws before the text file is touched.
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
    // Runs once after the last block, so the resampler's closing output follows all earlier
    // samples.
    if (resampler) {
        resampled.clear();
        resampler->finish(resampled);
        writer.write(resampled);
    }
    // The writer works on the handle that text owns, so it must flush before the close.
    writer.flush();
    text.close();
    return writer.report();
}

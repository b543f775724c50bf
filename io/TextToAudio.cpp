/*
 * Turns waveform text into audio block by block and counts what it writes. run() opens both ends
 * and picks one of two loops: a plain copy when the output has the text's own rate, otherwise a
 * path through a resampler and a clipper. Both loops end when the reader returns 0 samples.
 */
#include "io/TextToAudio.h"

#include <vector>

#include "io/AudioWriter.h"
#include "io/FileStream.h"
#include "io/Resampler.h"
#include "io/SampleClipper.h"
#include "io/TextSampleReader.h"

namespace {

constexpr size_t blockSize = 8192;  // samples converted at a time

}  // namespace

TextToAudio::TextToAudio(int outputRate) : outputRate(outputRate) {}

SampleReport TextToAudio::run(const std::string& textPath, const std::string& audioPath) {
    FileStream text = FileStream::openForReading(textPath);
    TextSampleReader reader(text.get(), text.path());
    AudioWriter audio(audioPath, outputRate);
    SampleReport report =
        outputRate == TextSampleReader::sampleRate ? copy(reader, audio) : resample(reader, audio);
    audio.close();
    return report;
}

SampleReport TextToAudio::copy(TextSampleReader& reader, AudioWriter& audio) {
    SampleReport report;
    std::vector<int16_t> samples(blockSize);
    while (size_t count = reader.read(samples)) {
        audio.write(std::span(samples).first(count));
        report.samples += count;
    }
    return report;
}

SampleReport TextToAudio::resample(TextSampleReader& reader, AudioWriter& audio) const {
    Resampler resampler(TextSampleReader::sampleRate, outputRate);
    SampleClipper clipper;
    SampleReport report;
    std::vector<int16_t> samples(blockSize);
    std::vector<double> resampled;
    auto writeResampled = [&] {
        samples.clear();
        for (double value : resampled) {
            samples.push_back(clipper.toInt16(value));
        }
        audio.write(samples);
        report.samples += samples.size();
        resampled.clear();
    };
    while (size_t count = reader.read(samples)) {
        resampler.process(std::vector<double>(samples.begin(), samples.begin() + count), resampled);
        writeResampled();
        // writeResampled() leaves this buffer as long as its last output, perhaps empty, and a
        // read can fill no more than the buffer's size, so the full block length is restored
        // first.
        samples.resize(blockSize);
    }
    // The resampler still holds samples after the last block; without this step the end of the
    // audio would be missing.
    resampler.finish(resampled);
    writeResampled();
    report.clipped = clipper.clippedCount();
    return report;
}

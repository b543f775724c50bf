#include "channel/ChannelSimulator.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "channel/NoiseLevel.h"
#include "io/TextSampleReader.h"

namespace {

constexpr size_t blockSize = 8192;  // samples processed at a time

}  // namespace

ChannelSimulator::ChannelSimulator(const ChannelSettings& settings)
    : settings(settings), amplitude(std::pow(10.0, settings.gain / 20.0)) {
    constexpr double rate = TextSampleReader::sampleRate;
    if (settings.offset != 0.0) {
        shifter.emplace(settings.offset, rate);
    }
    if (settings.drift != 0.0) {
        resampler.emplace(rate, rate * (1.0 + settings.drift * 1e-6));
    }
}

SampleReport ChannelSimulator::run(const std::string& inputPath, const std::string& outputPath) {
    FileStream input =
        settings.snr ? openRewindable(inputPath) : FileStream::openForReading(inputPath);
    if (settings.snr) {
        setNoiseLevel(input);
    }
    FileStream output = FileStream::openForWriting(outputPath);
    ClippingTextWriter writer(output.get());
    passThrough(input, writer);
    writer.flush();
    output.close();
    return writer.report();
}

void ChannelSimulator::setNoiseLevel(FileStream& input) {
    double power = meanPower(input);
    if (power == 0.0) {
        throw std::runtime_error(input.path() + " holds no signal to set the noise level from");
    }
    noise.emplace(settings.seed, NoiseLevel::standardDeviation(power, *settings.snr));
    input.rewind();
}

void ChannelSimulator::passThrough(FileStream& input, ClippingTextWriter& writer) {
    TextSampleReader reader(input.get(), input.path());
    std::vector<int16_t> block(blockSize);
    std::vector<double> samples;
    size_t count;
    do {
        count = reader.read(block);
        samples.clear();
        for (size_t i = 0; i < count; ++i) {
            samples.push_back(amplitude * block[i]);
        }
        transform(samples, count < block.size());
        writer.write(samples);
    } while (count == block.size());
}

FileStream ChannelSimulator::openRewindable(const std::string& path) {
    FileStream input = FileStream::openForReading(path);
    return input.isSeekable() ? std::move(input) : FileStream::spoolToTemporary(input);
}

double ChannelSimulator::meanPower(FileStream& input) const {
    TextSampleReader reader(input.get(), input.path());
    std::vector<int16_t> block(blockSize);
    double sum = 0.0;
    uint64_t total = 0;
    while (size_t count = reader.read(block)) {
        for (size_t i = 0; i < count; ++i) {
            double value = amplitude * block[i];
            sum += value * value;
        }
        total += count;
    }
    return total > 0 ? sum / static_cast<double>(total) : 0.0;
}

void ChannelSimulator::transform(std::vector<double>& samples, bool inputEnded) {
    if (shifter) {
        stage.clear();
        shifter->process(samples, stage);
        if (inputEnded) {
            shifter->finish(stage);
        }
        std::swap(samples, stage);
    }
    if (resampler) {
        stage.clear();
        resampler->process(samples, stage);
        if (inputEnded) {
            resampler->finish(stage);
        }
        std::swap(samples, stage);
    }
    if (noise) {
        for (double& sample : samples) {
            sample += noise->next();
        }
    }
}

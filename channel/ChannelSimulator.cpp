#include "channel/ChannelSimulator.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "channel/NoiseLevel.h"
#include "common/ModeProfile.h"

namespace {

constexpr size_t blockSize = 8192;  // samples processed at a time

}  // namespace

ChannelSimulator::ChannelSimulator(const ChannelSettings& settings)
    : settings(settings), amplitude(std::pow(10.0, settings.gain / 20.0)) {
    constexpr double rate = ModeProfile::sampleRate;
    if (settings.offset != 0.0) {
        shifter.emplace(settings.offset, rate);
    }
    if (settings.drift != 0.0) {
        resampler.emplace(rate, rate * (1.0 + settings.drift * 1e-6));
    }
}

SampleReport ChannelSimulator::run(const std::string& inputPath, const std::string& outputPath) {
    // With noise the input is read twice; standard input is first copied to a file, read by
    // its name.
    std::optional<FileStream> spool;
    std::string path = inputPath;
    if (settings.snr) {
        FileStream input = FileStream::openForReading(inputPath);
        if (inputPath == "-" || !input.isSeekable()) {
            spool.emplace(FileStream::spoolToTemporary(input));
            path = "/dev/fd/" + std::to_string(fileno(spool->get()));
        }
        setNoiseLevel(path);
    }
    InputSource input(path, std::nullopt);
    FileStream output = FileStream::openForWriting(outputPath);
    ClippingTextWriter writer(output.get());
    passThrough(input, writer);
    writer.flush();
    output.close();
    return writer.report();
}

void ChannelSimulator::setNoiseLevel(const std::string& path) {
    InputSource input(path, std::nullopt);
    double power = meanPower(input);
    if (power == 0.0) {
        throw std::runtime_error((path == "-" ? std::string("standard input") : path) +
                                 " holds no signal to set the noise level from");
    }
    noise.emplace(settings.seed, NoiseLevel::standardDeviation(power, *settings.snr));
}

void ChannelSimulator::passThrough(InputSource& input, ClippingTextWriter& writer) {
    std::vector<float> block;
    std::vector<double> samples;
    do {
        input.read(block, blockSize);
        samples.clear();
        for (float sample : block) {
            samples.push_back(amplitude * sample);
        }
        transform(samples, block.empty());
        writer.write(samples);
    } while (!block.empty());
}

double ChannelSimulator::meanPower(InputSource& input) const {
    std::vector<float> block;
    double sum = 0.0;
    uint64_t total = 0;
    for (input.read(block, blockSize); !block.empty(); input.read(block, blockSize)) {
        for (float sample : block) {
            double value = amplitude * sample;
            sum += value * value;
        }
        total += block.size();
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

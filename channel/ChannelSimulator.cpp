/*
 * Simulates a radio channel as a chain of optional stages that blocks of samples pass through in a
 * fixed order. Files enter by run(), memory by process() or impair(), and both ways meet in
 * transform(). Levels given relative to the signal must be set before the first block, since that
 * step creates the noise, carriers, mixes and clicks. The stages keep their state from block to
 * block, and the last call must say that the input has ended.
 */
#include "channel/ChannelSimulator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "channel/NoiseLevel.h"
#include "channel/SeedStreams.h"
#include "common/ModeProfile.h"
#include "io/SampleClipper.h"

namespace {

constexpr size_t blockSize = 8192;  // samples processed at a time
constexpr double rate = ModeProfile::sampleRate;

double powerRatio(double db) {
    return std::pow(10.0, db / 10.0);
}

// Runs one streaming stage over a block: its output replaces the block.
template <typename Stage>
void applyStage(Stage& stage, std::vector<double>& samples, std::vector<double>& scratch,
                bool inputEnded) {
    scratch.clear();
    stage.process(samples, scratch);
    // finish() writes to the same buffer before the swap, so whatever it adds still goes through
    // the later stages in this call.
    if (inputEnded) {
        stage.finish(scratch);
    }
    std::swap(samples, scratch);
}

}  // namespace

ChannelSimulator::ChannelSimulator(const ChannelSettings& settings)
    : settings(settings), amplitude(std::pow(10.0, settings.gain / 20.0)) {
    // A stage left at zero is not created, and transform() skips it. The clock error divides the
    // output rate while the drift multiplies it: at 100 ppm a million samples become about 999,900
    // here and 1,000,100 there.
    if (settings.clock != 0.0) {
        clock.emplace(rate, rate / (1.0 + settings.clock * 1e-6));
    }
    if (settings.fading) {
        fading.emplace(*settings.fading, rate, settings.seed);
    }
    if (settings.qsb) {
        qsb.emplace(settings.qsb->depth, settings.qsb->period, rate);
    }
    if (settings.offset != 0.0) {
        shifter.emplace(settings.offset, rate);
    }
    if (settings.drift != 0.0) {
        resampler.emplace(rate, rate * (1.0 + settings.drift * 1e-6));
    }
}

SampleReport ChannelSimulator::run(const std::string& inputPath, const std::string& outputPath) {
    // Read twice when the levels need the signal's power; standard input or a pipe is first
    // copied to a file, read by its name.
    std::optional<FileStream> spool;
    std::string path = inputPath;
    if (needsSignalPower()) {
        FileStream input = FileStream::openForReading(inputPath);
        if (inputPath == "-" || !input.isSeekable()) {
            spool.emplace(FileStream::spoolToTemporary(input));
            // The path names the descriptor held by spool, so spool has to live until the second
            // reading is over.
            path = "/dev/fd/" + std::to_string(fileno(spool->get()));
        }
        setLevels(path);
    }
    InputSource input(path, std::nullopt);
    // Opened after the levels are set, so input without signal throws before the output is
    // touched.
    FileStream output = FileStream::openForWriting(outputPath);
    ClippingTextWriter writer(output.get());
    passThrough(input, writer);
    writer.flush();
    output.close();
    return writer.report();
}

// Tests whether a setting is present, not its value: an SNR of 0 dB still needs the power.
bool ChannelSimulator::needsSignalPower() const {
    return settings.snr || !settings.carriers.empty() || !settings.mixes.empty() || settings.clicks;
}

std::vector<int16_t> ChannelSimulator::process(std::span<const int16_t> samples) {
    std::vector<double> values(samples.begin(), samples.end());
    SampleClipper clipper;
    std::vector<int16_t> output;
    output.reserve(values.size());
    // impair() applies the gain itself, so the samples go in unscaled and only their power is
    // corrected. A gain of 20 dB is a factor of 10 in amplitude and 100 in power.
    for (double value : impair(values, amplitude * amplitude * NoiseLevel::meanPower(samples))) {
        output.push_back(clipper.toInt16(value));
    }
    return output;
}

// A second call would append the carriers and mixes again and continue from used stage states.
std::vector<double> ChannelSimulator::impair(std::span<const double> samples, double signalPower) {
    if (needsSignalPower()) {
        setLevels(signalPower, "the samples");
    }
    // The blocks of run(), so that both give the same samples.
    std::vector<double> output;
    std::vector<double> block;
    size_t start = 0;
    bool ended = false;
    while (!ended) {
        size_t count = std::min(blockSize, samples.size() - start);
        block.clear();
        for (size_t i = start; i < start + count; ++i) {
            block.push_back(amplitude * samples[i]);
        }
        start += count;
        // Only a short block ends the loop. 16384 samples take three passes of 8192, 8192 and 0,
        // the empty one serving to finish the stages.
        ended = count < blockSize;
        transform(block, ended);
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

void ChannelSimulator::setLevels(const std::string& path) {
    InputSource input(path, std::nullopt);
    setLevels(meanPower(input), path == "-" ? std::string("standard input") : path);
}

void ChannelSimulator::setLevels(double signalPower, const std::string& name) {
    // The negated comparison refuses NaN as well as zero.
    if (!(signalPower > 0.0)) {
        throw std::runtime_error(name + " holds no signal to set the noise level from");
    }
    if (settings.snr) {
        noise.emplace(settings.seed, NoiseLevel::standardDeviation(signalPower, *settings.snr));
    }
    addSources(signalPower);
}

void ChannelSimulator::addSources(double signalPower) {
    for (const ChannelSettings::Carrier& carrier : settings.carriers) {
        // A sine of peak A has mean power A²/2. With signal power 5000, a carrier at -20 dB gets a
        // peak of sqrt(2 * 5000 * 0.01) = 10.
        double peak = std::sqrt(2.0 * signalPower * powerRatio(carrier.level));
        carriers.emplace_back(carrier.frequency, peak, rate);
    }
    for (const ChannelSettings::Mix& mix : settings.mixes) {
        double power = MixSource::meanPower(mix.path);
        if (power == 0.0) {
            throw std::runtime_error(mix.path + " holds no signal to mix in");
        }
        // The root turns a power ratio into an amplitude factor: signal power 400 and recording
        // power 100 at 0 dB give 2. Scales and mixes are appended together because
        // addInterference() pairs them by index.
        mixScales.push_back(std::sqrt(signalPower * powerRatio(mix.level) / power));
        mixes.push_back(std::make_unique<MixSource>(mix.path));
    }
    if (settings.clicks) {
        double peak = std::sqrt(2.0 * signalPower * powerRatio(settings.clicks->level));
        clicks.emplace(settings.clicks->rate, peak, rate,
                       SeedStreams::derive(settings.seed, SeedStreams::clicks));
    }
}

// The empty block that marks the end is also transformed and written, otherwise the samples
// released by finish() would be lost.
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

// Measures after the gain, as the levels require; empty input gives 0, which setLevels() refuses.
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
    if (clock) {
        applyStage(*clock, samples, stage, inputEnded);
    }
    if (fading) {
        applyStage(*fading, samples, stage, inputEnded);
    }
    if (qsb) {
        for (double& sample : samples) {
            sample *= qsb->next();
        }
    }
    if (shifter) {
        applyStage(*shifter, samples, stage, inputEnded);
    }
    if (resampler) {
        applyStage(*resampler, samples, stage, inputEnded);
    }
    // Added after both resamplers, so the noise is not resampled and also covers the samples that
    // finish() released.
    if (noise) {
        for (double& sample : samples) {
            sample += noise->next();
        }
    }
    addInterference(samples);
}

// Each source keeps its own position between blocks, so adding them one after another over a block
// gives the same sums as going sample by sample.
void ChannelSimulator::addInterference(std::vector<double>& samples) {
    for (ToneSource& carrier : carriers) {
        for (double& sample : samples) {
            sample += carrier.next();
        }
    }
    for (size_t k = 0; k < mixes.size(); ++k) {
        mixes[k]->addTo(samples, mixScales[k]);
    }
    if (clicks) {
        for (double& sample : samples) {
            sample += clicks->next();
        }
    }
}

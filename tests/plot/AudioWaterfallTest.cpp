// The whole-band waterfall: its transform against a direct sum, its level scale, its row count,
// and that a transmission lands in the column of its centre frequency.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"
#include "plot/AudioWaterfall.h"
#include "plot/Fft.h"

namespace {

// Takes the samples one by one as the transmitter produces them and keeps them in order.
struct SampleCollector {
    std::vector<int16_t> samples;
    void write(int16_t sample) { samples.push_back(sample); }
};

// The alphabet has to be in the encoder before the frame is sent, since the phrase is encoded from
// it.
std::vector<int16_t> transmit(ModulationMode mode, int16_t centreFrequency, const char* phrase) {
    Transmitter transmitter(mode, centreFrequency);
    const std::string alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    EXPECT_TRUE(AlphabetLoader(stderr, alphabet.c_str()).load(transmitter.encoder()));
    SampleCollector collector;
    transmitter.sendFrame(phrase, collector);
    return collector.samples;
}

TEST(Fft, MatchesTheDirectSumWithANegativeExponent) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (std::size_t size : {2u, 8u, 512u}) {
        std::vector<std::complex<double>> data(size);
        for (auto& x : data) {
            x = {value(generator), value(generator)};
        }
        std::vector<std::complex<double>> expected(size);
        for (std::size_t k = 0; k < size; ++k) {
            for (std::size_t n = 0; n < size; ++n) {
                // The exponential repeats every `size` steps, so reducing the product first keeps
                // the angle below one turn and precise: for size 512, 511 * 511 becomes 1.
                double angle = -2.0 * std::numbers::pi * static_cast<double>(n * k % size) /
                               static_cast<double>(size);
                expected[k] += data[n] * std::polar(1.0, angle);
            }
        }
        // The transform overwrites its input, so the direct sum has to be finished first.
        Fft(size).transform(data);
        for (std::size_t k = 0; k < size; ++k) {
            EXPECT_NEAR(std::abs(data[k] - expected[k]), 0.0, 1e-9)
                << "size " << size << " bin " << k;
        }
    }
}

// A size of 1 is refused as well, although it is 2 to the power 0; 384 is 3 * 128.
TEST(Fft, RefusesSizesThatAreNotPowersOfTwo) {
    EXPECT_THROW(Fft(0), std::invalid_argument);
    EXPECT_THROW(Fft(1), std::invalid_argument);
    EXPECT_THROW(Fft(384), std::invalid_argument);
}

TEST(AudioWaterfall, AFullScaleToneCentredInABinReadsZeroDecibels) {
    const double sampleRate = 11025.0;
    const std::size_t bin = 93;
    // This frequency fits exactly 93 cycles into a frame, so the peak falls on the bin and loses
    // no level between two bins.
    const double frequency = bin * sampleRate / AudioWaterfall::frameSize;
    std::vector<int16_t> samples(4 * AudioWaterfall::frameSize);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<int16_t>(
            std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * frequency * n / sampleRate)));
    }
    AudioWaterfall waterfall(samples, sampleRate);
    ASSERT_EQ(waterfall.rows(), 4u);
    for (std::size_t row = 0; row < waterfall.rows(); ++row) {
        // A tolerance of 0.05 dB is about 0.6 % in amplitude.
        EXPECT_NEAR(waterfall.level(row, bin), 0.0, 0.05);
        // Two bins away a Hann window leaves nothing of the tone.
        EXPECT_LT(waterfall.level(row, bin + 2), -60.0);
    }
}

TEST(AudioWaterfall, CountsOnlyWholeFramesButGivesShortInputOneRow) {
    // Frames start at 0, 1 and 2 hops; a fourth at 3 hops would need one sample more than there
    // is.
    const std::vector<int16_t> samples(3 * AudioWaterfall::hop + AudioWaterfall::frameSize - 1, 1);
    EXPECT_EQ(AudioWaterfall(samples, 11025.0).rows(), 3u);
    EXPECT_EQ(AudioWaterfall(std::span(samples).first(10), 11025.0).rows(), 1u);
    // Only an empty input has no rows; 10 samples, less than a frame, still give one.
    EXPECT_EQ(AudioWaterfall(std::span<const int16_t>(), 11025.0).rows(), 0u);
    // Silence has zero power, whose logarithm is minus infinity, so the level must stop at the
    // floor.
    EXPECT_EQ(AudioWaterfall(std::vector<int16_t>(600, 0), 11025.0).level(0, 5),
              AudioWaterfall::floorLevel);
}

class AudioWaterfallCentre : public ::testing::TestWithParam<int16_t> {};

TEST_P(AudioWaterfallCentre, PutsTheSignalPeakInTheCentreFrequencyColumn) {
    const int16_t centre = GetParam();
    std::vector<int16_t> samples =
        transmit(ModulationMode::Bpsk, centre, "Peak of a BPSK transmission in its column");
    AudioWaterfall waterfall(samples, Transmitter::sampleRate);
    // The exact column is usually a fraction, while the strongest one is a whole number, so a
    // distance of up to one column is accepted.
    const double expected = centre / waterfall.binWidth();
    EXPECT_LE(std::abs(static_cast<double>(waterfall.strongestColumn()) - expected), 1.0)
        << "strongest column " << waterfall.strongestColumn() << " for " << centre << " Hz";
}

// The generator names the cases 500Hz, 1000Hz and 2000Hz.
INSTANTIATE_TEST_SUITE_P(Centres, AudioWaterfallCentre, ::testing::Values(500, 1000, 2000),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace

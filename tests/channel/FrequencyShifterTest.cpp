/*
 * Feeds cosines sampled at 11025 Hz through a FrequencyShifter and judges the result. The helper
 * tone makes the input, and shift passes it through one shifter block by block before calling
 * finish, so state carried across block borders is part of what is tested. The tests then look at
 * amplitudes at the wanted and the mirrored frequency, at exact sample positions and at the phase.
 */
#include "channel/FrequencyShifter.h"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "ToneMeter.h"

namespace {

constexpr double rate = 11025.0;

std::vector<double> tone(double frequency, size_t count) {
    std::vector<double> samples(count);
    for (size_t n = 0; n < count; ++n) {
        samples[n] = std::cos(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
    }
    return samples;
}

std::vector<double> shift(const std::vector<double>& input, double offset, size_t blockSize) {
    FrequencyShifter shifter(offset, rate);
    std::vector<double> output;
    for (size_t start = 0; start < input.size(); start += blockSize) {
        // The last block may be short: 5000 samples in blocks of 333 leave 5 for the sixteenth.
        size_t count = std::min(blockSize, input.size() - start);
        shifter.process(std::span(input).subspan(start, count), output);
    }
    shifter.finish(output);
    return output;
}

struct ShiftCase {
    double frequency;  // Hz
    double offset;     // Hz
};

TEST(FrequencyShifter, MovesAToneByTheOffsetWithoutAnImage) {
    const ShiftCase cases[] = {{1000.0, 50.0}, {1000.0, -200.0}, {500.0, 1500.0}, {2000.0, -31.5}};
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz shifted by " << c.offset);
        std::vector<double> output = shift(tone(c.frequency, 44100), c.offset, 1000);
        ASSERT_EQ(output.size(), 44100u);
        // Away from the edges, where the filter sees the start and end of the signal.
        std::span<const double> middle = std::span(output).subspan(2000, 40000);
        EXPECT_NEAR(ToneMeter::amplitude(middle, c.frequency + c.offset, rate), 1.0, 0.01);
        EXPECT_LT(ToneMeter::amplitude(middle, c.frequency - c.offset, rate), 0.01);
    }
}

TEST(FrequencyShifter, KeepsTheSignalAlignedWithItsInput) {
    std::vector<double> input = tone(700.0, 5000);
    // The outsized end samples make a delay or a lost edge of even one sample show up in the exact
    // comparison.
    input[0] = 3.0;
    input[4999] = -3.0;
    EXPECT_EQ(shift(input, 0.0, 333), input);
}

TEST(FrequencyShifter, ShiftedToneStartsInPhase) {
    std::vector<double> output = shift(tone(1000.0, 11025), 100.0, 4096);
    for (size_t n = 1000; n < 1100; ++n) {
        // The expected cosine counts its phase from sample 0, so the shift must add no phase of
        // its own at the start.
        double expected = std::cos(2.0 * std::numbers::pi * 1100.0 * static_cast<double>(n) / rate);
        EXPECT_NEAR(output[n], expected, 0.01) << "sample " << n;
    }
}

}  // namespace

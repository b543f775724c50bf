/*
 * Resamples a 1000 Hz tone at several rate ratios, fed in pieces as a stream would be, and
 * compares the result with the same tone computed directly at the output rate. Both tones start at
 * phase zero, so a leftover delay shows as an error as much as a wrong rate does.
 */
#include "io/Resampler.h"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double frequency = 1000.0;  // Hz, the test tone

std::vector<double> tone(double rate, size_t count) {
    std::vector<double> samples(count);
    for (size_t n = 0; n < count; ++n) {
        samples[n] = std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
    }
    return samples;
}

struct RateCase {
    double input;   // samples per second
    double output;  // samples per second
};

TEST(Resampler, KeepsToneTimingAndLengthAtEveryRatio) {
    const RateCase cases[] = {
        {11025.0, 48000.0},
        {48000.0, 11025.0},
        {11025.0, 8000.0},
        {44100.0, 11025.0},
        {11025.0, 11025.0 * (1.0 + 500e-6)},
    };
    constexpr double seconds = 3.0;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " -> " << c.output);
        std::vector<double> input = tone(c.input, static_cast<size_t>(seconds * c.input));
        Resampler resampler(c.input, c.output);
        std::vector<double> output;
        // At 11025 samples per second the 33075 samples arrive as 11 pieces of 3000 and one of 75.
        for (size_t start = 0; start < input.size(); start += 3000) {
            size_t count = std::min<size_t>(3000, input.size() - start);
            resampler.process(std::span(input).subspan(start, count), output);
        }
        resampler.finish(output);
        EXPECT_NEAR(static_cast<double>(output.size()), seconds * c.output, 2.0);
        // Sample by sample against the tone at the new rate, away from both ends.
        std::vector<double> expected = tone(c.output, output.size());
        for (size_t n = output.size() / 4; n < output.size() * 3 / 4; ++n) {
            // The tone's steepest slope is 2 pi 1000 per second, so 1e-3 allows a shift of only
            // about 0.16 microseconds.
            ASSERT_NEAR(output[n], expected[n], 1e-3) << "sample " << n;
        }
    }
}

}  // namespace

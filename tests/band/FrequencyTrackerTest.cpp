// The AFC loop against a carrier simulated interval by interval: its step response gives the
// noise bandwidth it claims, a drift of 1 Hz per minute the lag it claims, and no line however
// strong draws it beyond its pull range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "band/FrequencyTracker.h"

namespace {

constexpr double interval = 0.5;  // s
constexpr int order = 2;          // BPSK's squared line

// The tracker's frequency after each interval, for a carrier at `carrier(t)` Hz: the line of
// an interval is z^order at the middle of the interval, z's phase the integral of the error.
template <typename Carrier>
std::vector<double> follow(FrequencyTracker& tracker, Carrier carrier, int intervals) {
    std::vector<double> frequencies;
    double phase = 0.0;
    const int steps = 50;
    for (int k = 0; k < intervals; ++k) {
        std::complex<double> line{};
        for (int s = 0; s < steps; ++s) {
            const double t = (k + (s + 0.5) / steps) * interval;
            phase += 2.0 * std::numbers::pi * (carrier(t) - tracker.frequency()) * interval / steps;
            line += std::polar(1.0, order * phase);
        }
        frequencies.push_back(tracker.update(line, order));
    }
    return frequencies;
}

TEST(FrequencyTracker, StepResponseShowsTheNoiseBandwidthAskedFor) {
    for (double bandwidth : {0.08, 0.16, 0.3}) {
        FrequencyTracker tracker({interval, bandwidth, 10.0}, 0.0, 0.0);
        const double step = 0.1;  // Hz, within the line's unambiguous range
        const std::vector<double> response = follow(
            tracker, [&](double) { return step; }, 200);
        double energy = 0.0;
        double previous = 0.0;
        for (double f : response) {
            energy += std::pow((f - previous) / step, 2.0);
            previous = f;
        }
        EXPECT_NEAR(response.back(), step, 1e-6) << bandwidth;
        EXPECT_NEAR(energy / (2.0 * interval), bandwidth, 0.1 * bandwidth) << bandwidth;
    }
}

TEST(FrequencyTracker, FollowsADriftOfOneHertzPerMinuteWithinThreeHundredthsOfAHertz) {
    FrequencyTracker tracker({interval, 0.16, 10.0}, 0.0, 0.0);
    const double drift = 1.0 / 60.0;  // Hz/s
    const int intervals = 240;
    const std::vector<double> response = follow(
        tracker, [&](double t) { return drift * t; }, intervals);
    // Against the carrier in the interval the last frequency is used for.
    const double lag = drift * (intervals + 0.5) * interval - response.back();
    EXPECT_GT(lag, 0.02);
    EXPECT_LT(lag, 0.035);
}

TEST(FrequencyTracker, NeverLeavesItsPullRange) {
    FrequencyTracker tracker({interval, 0.16, 5.0}, 1000.0, 1000.0);
    EXPECT_FALSE(tracker.jump(6.0));
    EXPECT_EQ(tracker.frequency(), 1000.0);
    EXPECT_TRUE(tracker.jump(4.0));
    EXPECT_FALSE(tracker.jump(-9.5));
    // A carrier drifting away 3 Hz per minute is followed up to the edge of the range only.
    const std::vector<double> response = follow(
        tracker, [](double t) { return 1004.0 + 0.05 * t; }, 80);
    EXPECT_DOUBLE_EQ(*std::max_element(response.begin(), response.end()), 1005.0);
}

}  // namespace

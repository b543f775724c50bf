/*
 * Draws long runs from GaussianNoise with fixed seeds and compares their statistics with those of
 * a normal distribution. The helper draw builds a new generator for each call, so equal seeds must
 * repeat the same sequence and the statistical results do not vary from run to run.
 */
#include "channel/GaussianNoise.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<double> draw(uint64_t seed, double deviation, size_t count) {
    GaussianNoise noise(seed, deviation);
    std::vector<double> values(count);
    for (double& value : values) {
        value = noise.next();
    }
    return values;
}

TEST(GaussianNoise, SameSeedGivesSameSamplesAndOtherSeedsDiffer) {
    EXPECT_EQ(draw(42, 1.0, 1001), draw(42, 1.0, 1001));
    EXPECT_NE(draw(42, 1.0, 1001), draw(43, 1.0, 1001));
}

TEST(GaussianNoise, HasTheMomentsAndShapeOfANormalDistribution) {
    constexpr double deviation = 250.0;
    constexpr size_t count = 400000;
    std::vector<double> values = draw(7, deviation, count);
    double sum = 0.0;
    double squares = 0.0;
    double fourth = 0.0;
    size_t withinOneDeviation = 0;
    for (double value : values) {
        // Scaling to unit deviation lets the limits below be those of the standard normal: mean 0,
        // variance 1, fourth moment 3.
        double x = value / deviation;
        sum += x;
        squares += x * x;
        fourth += x * x * x * x;
        withinOneDeviation += std::abs(x) < 1.0 ? 1 : 0;
    }
    auto n = static_cast<double>(count);
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.01);
    EXPECT_NEAR(fourth / n, 3.0, 0.05);
    EXPECT_NEAR(static_cast<double>(withinOneDeviation) / n, 0.6827, 0.003);
}

TEST(GaussianNoise, SuccessiveSamplesAreUncorrelated) {
    std::vector<double> values = draw(11, 1.0, 200000);
    for (size_t lag : {size_t{1}, size_t{2}}) {
        double product = 0.0;
        // Starting at lag keeps the unsigned index i - lag from wrapping below zero.
        for (size_t i = lag; i < values.size(); ++i) {
            product += values[i] * values[i - lag];
        }
        EXPECT_NEAR(product / static_cast<double>(values.size()), 0.0, 0.01) << "lag " << lag;
    }
}

}  // namespace

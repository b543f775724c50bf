#include "channel/GaussianNoise.h"

#include <cmath>
#include <numbers>

GaussianNoise::GaussianNoise(uint64_t seed, double standardDeviation)
    : generator(seed), standardDeviation(standardDeviation) {}

double GaussianNoise::next() {
    if (haveSpare) {
        haveSpare = false;
        return spare;
    }
    // Each pair of uniform values gives two independent normal values.
    double radius = standardDeviation * std::sqrt(-2.0 * std::log(uniformOpenAtZero()));
    double angle = 2.0 * std::numbers::pi * uniformOpenAtZero();
    spare = radius * std::sin(angle);
    haveSpare = true;
    return radius * std::cos(angle);
}

double GaussianNoise::uniformOpenAtZero() {
    // The top 53 bits give every double step of [0, 1); adding one step excludes 0 for the log.
    constexpr double step = 1.0 / 9007199254740992.0;  // 2^-53
    return static_cast<double>((generator() >> 11) + 1) * step;
}

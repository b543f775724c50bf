#pragma once

#include <cstdint>
#include <random>

// Reproducible white Gaussian noise: a 64-bit Mersenne Twister feeding the Box-Muller
// transform, so a seed gives the same samples with any standard library.
class GaussianNoise {
  public:
    GaussianNoise(uint64_t seed,              // any value
                  double standardDeviation);  // in output units, >= 0

    double next();

  private:
    double uniformOpenAtZero();  // uniform in (0, 1]

    std::mt19937_64 generator;
    double standardDeviation;
    double spare = 0.0;
    bool haveSpare = false;
};

#pragma once

#include <span>

// Measures sinusoids in a block of samples.
class ToneMeter {
  public:
    // Amplitude of the component at `frequency`, by correlation with a quadrature pair over the
    // whole block; accurate when the block spans many cycles.
    static double amplitude(std::span<const double> samples,
                            double frequency,    // Hz, 0 < frequency < sampleRate / 2
                            double sampleRate);  // samples per second, > 0
};

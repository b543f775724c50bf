#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "channel/GaussianNoise.h"

// The gain of one fading path: a complex Gaussian process whose power spectrum is a Gaussian
// centred on 0 Hz with standard deviation spread / 2 (so "2 sigma" is the spread), and whose
// mean power E|g|^2 is `power`.
//
// Complex white noise is shaped by a Gaussian FIR filter at a low rate, about 64 samples per
// hertz of spread, and linearly interpolated up to the sample rate. The linear interpolation's
// images lie 64 spreads away, more than 70 dB down, so the spectrum is the Gaussian alone.
class DopplerProcess {
  public:
    DopplerProcess(double spread,      // Hz, > 0 and <= sampleRate / 64
                   double power,       // E|g|^2, >= 0
                   double sampleRate,  // samples per second of next()
                   uint64_t seed);     // any value

    std::complex<double> next();  // the gain at the next sample

    // Audio samples per low-rate sample.
    uint64_t interpolationFactor() const { return factor; }

  private:
    std::complex<double> filtered();  // the next low-rate sample

    uint64_t factor;
    std::vector<double> taps;                 // Gaussian, normalised to unit energy
    std::vector<std::complex<double>> white;  // ring of the last taps.size() white samples
    size_t newest = 0;
    GaussianNoise noise;
    std::complex<double> previous;
    std::complex<double> upcoming;
    uint64_t step = 0;  // audio samples since `previous`
};

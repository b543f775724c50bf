#pragma once

#include <complex>
#include <span>
#include <vector>

// The analytic signal x + j H{x} of a real input, at several delays that may be fractions of a
// sample. Each delay has its own complex FIR filter: the band-limited analytic kernel
// sinc(t) + j (1 - cos(pi t)) / (pi t), sampled at the delay's offset and tapered by a Kaiser
// window, so the Hilbert transform and the fractional delay are one exact interpolation.
// Components closer to 0 Hz or to the Nyquist frequency than about 120 Hz are not analytic.
//
// Every output lags the input by latency() samples on top of its own delay.
class AnalyticDelayLine {
  public:
    static constexpr size_t halfLength = 127;  // taps on each side of the kernel's centre

    explicit AnalyticDelayLine(std::span<const double> delays);  // samples, each >= 0

    void push(double sample);
    // The analytic signal at delays[path] + latency() samples before the newest input.
    std::complex<double> output(size_t path) const;

    static constexpr size_t latency() { return halfLength; }

  private:
    struct Filter {
        size_t firstLag;                // age of the sample under the first tap
        std::vector<double> real;       // taps of the in-phase part
        std::vector<double> imaginary;  // taps of the Hilbert part
    };
    static Filter design(double delay);

    std::vector<Filter> filters;
    std::vector<double> history;  // the last `span` samples, stored twice for contiguous windows
    size_t span;
    size_t newest = 0;
};

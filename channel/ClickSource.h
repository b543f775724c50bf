#pragma once

#include <cstdint>
#include <random>

// Static crashes: clicks at random instants, `rate` per second on average (a Poisson process).
// Each click is a burst of white noise decaying with a time constant of 0.25 ms: its first
// sample is +-peak, the later ones uniform within +-peak * exp(-age / 0.25 ms), so no sample
// of a click is higher than its first.
// A click that arrives while another still rings replaces it.
class ClickSource {
  public:
    static constexpr double decayTime = 0.25e-3;  // seconds
    static constexpr int lengthInDecays = 12;     // a click lasts this many time constants

    ClickSource(double rate,        // clicks per second, > 0
                double peak,        // sample units of the first sample
                double sampleRate,  // samples per second
                uint64_t seed);     // any value

    double next();
    uint64_t count() const { return clicks; }  // clicks started so far

  private:
    double uniformOpenAtZero();  // uniform in (0, 1]
    double uniformSymmetric();   // uniform in [-1, 1)
    void scheduleNext();

    double meanGap;  // samples between clicks
    double peak;
    double decaySamples;
    uint64_t clickLength;
    std::mt19937_64 generator;
    double untilNext = 0.0;  // samples until the next click starts
    uint64_t age = 0;        // samples since the ringing click started
    double sign = 1.0;
    uint64_t clicks = 0;
};

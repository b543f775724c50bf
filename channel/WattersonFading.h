#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "channel/AnalyticDelayLine.h"
#include "channel/DopplerProcess.h"
#include "channel/FadingPreset.h"

// Passes a real signal through a Watterson fading channel: the analytic signal takes one or two
// paths, each delayed exactly (the second by the preset's delay) and multiplied by its own
// independent Doppler gain of mean power 1 / paths, and the real part of their sum comes out.
// The mean power of the signal is kept; its instant power fades.
//
// Output is aligned with the input: the filter's latency is removed, and finish() supplies
// the last samples, so as many samples come out as went in.
class WattersonFading {
  public:
    WattersonFading(const FadingPreset& preset,
                    double sampleRate,  // samples per second
                    uint64_t seed);     // any value; the paths' gains follow from it

    void process(std::span<const double> input, std::vector<double>& output);
    void finish(std::vector<double>& output);

  private:
    static std::vector<double> pathDelays(const FadingPreset& preset, double sampleRate);
    void push(double sample, std::vector<double>& output);

    AnalyticDelayLine line;
    std::vector<DopplerProcess> gains;  // one per path
    size_t pending;                     // samples still to be pushed before the first output
};

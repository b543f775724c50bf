#include "band/FrequencyTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The loop's gain for a noise bandwidth: the bandwidth grows with the gain over (0, 1).
double gainFor(double bandwidth, double interval) {
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 40; ++step) {
        const double middle = 0.5 * (low + high);
        (FrequencyTracker::noiseBandwidthOf(middle, interval) < bandwidth ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

}  // namespace

FrequencyTracker::FrequencyTracker(const Settings& settings, double frequency, double anchor)
    : settings(settings),
      loopGain(gainFor(settings.noiseBandwidth, settings.interval)),
      anchor(anchor),
      tuned(frequency) {
    tuned = clamped(frequency);
}

double FrequencyTracker::noiseBandwidthOf(double gain, double interval) {
    // f[k+1] = f[k] + g (x - (f[k] + f[k-1]) / 2): H(z) = g z / (z^2 - a z + b) with
    // a = 1 - g/2, b = g/2, whose impulse response's energy is g^2 (1 + b) / ((1 - b)((1 + b)^2
    // - a^2)); the one-sided noise bandwidth is that energy over twice the interval.
    const double a = 1.0 - gain / 2.0;
    const double b = gain / 2.0;
    const double energy = gain * gain * (1.0 + b) / ((1.0 - b) * ((1.0 + b) * (1.0 + b) - a * a));
    return energy / (2.0 * interval);
}

double FrequencyTracker::clamped(double hertz) const {
    return std::clamp(hertz, anchor - settings.pullRange, anchor + settings.pullRange);
}

double FrequencyTracker::update(std::complex<double> line, int order) {
    if (std::abs(previous) > 0.0) {
        const double advance = std::arg(line * std::conj(previous));
        const double error = advance / (2.0 * std::numbers::pi * order * settings.interval);
        tuned = clamped(tuned + loopGain * error);
    }
    previous = line;
    return tuned;
}

bool FrequencyTracker::jump(double offset) {
    if (std::abs(tuned + offset - anchor) > settings.pullRange) {
        return false;
    }
    tuned += offset;
    previous = {};
    return true;
}

#include "channel/QsbEnvelope.h"

#include <cmath>
#include <numbers>

QsbEnvelope::QsbEnvelope(double depth, double period, double sampleRate)
    : depth(depth), periodSamples(period * sampleRate) {}

double QsbEnvelope::next() {
    // The phase comes from the sample count, so it does not wander over a long run.
    double cycle = std::fmod(static_cast<double>(count++), periodSamples) / periodSamples;
    double level = -depth * (1.0 - std::cos(2.0 * std::numbers::pi * cycle)) / 2.0;
    return std::pow(10.0, level / 20.0);
}

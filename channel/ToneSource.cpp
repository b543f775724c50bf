/*
 * Generates a sine sample by sample, taking its phase from a running count so that rounding errors
 * do not accumulate.
 */
#include "channel/ToneSource.h"

#include <cmath>
#include <numbers>

ToneSource::ToneSource(double frequency, double amplitude, double sampleRate)
    : amplitude(amplitude), periodSamples(sampleRate / frequency) {}

double ToneSource::next() {
    double cycle = std::fmod(static_cast<double>(count++), periodSamples) / periodSamples;
    return amplitude * std::sin(2.0 * std::numbers::pi * cycle);
}

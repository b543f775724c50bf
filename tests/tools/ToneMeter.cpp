/*
 * Correlates a block with a cosine and a sine of the wanted frequency, so the tone's phase does
 * not matter.
 */
#include "ToneMeter.h"

#include <cmath>
#include <numbers>

double ToneMeter::amplitude(std::span<const double> samples, double frequency, double sampleRate) {
    double step = 2.0 * std::numbers::pi * frequency / sampleRate;
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (size_t n = 0; n < samples.size(); ++n) {
        inPhase += samples[n] * std::cos(step * static_cast<double>(n));
        quadrature += samples[n] * std::sin(step * static_cast<double>(n));
    }
    // A tone of amplitude A sums to about A * N / 2, hence 2 / N. An empty block gives NaN.
    return 2.0 * std::hypot(inPhase, quadrature) / static_cast<double>(samples.size());
}

/*
 * Computes the analytic signal at several delays from one shared history. The constructor designs
 * a windowed complex FIR filter per delay and sizes the history for the longest. After that each
 * push() stores one sample, and output() can be asked for any path without changing state; samples
 * from before the first push count as zero.
 */
#include "channel/AnalyticDelayLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kaiserBeta = 8.6;  // sidelobes near -90 dB

double kaiserWindow(double t, double halfWidth) {
    double x = t / halfWidth;
    if (std::abs(x) >= 1.0) {
        return 0.0;
    }
    return std::cyl_bessel_i(0.0, kaiserBeta * std::sqrt(1.0 - x * x)) /
           std::cyl_bessel_i(0.0, kaiserBeta);
}

// The analytic kernel at time t samples: the ideal low-pass sinc plus j times the ideal
// band-limited Hilbert transformer.
std::complex<double> analyticKernel(double t) {
    // Both quotients are 0/0 at t = 0, so their limits, 1 and 0, are returned.
    if (std::abs(t) < 1e-12) {
        return {1.0, 0.0};
    }
    double pt = std::numbers::pi * t;
    return {std::sin(pt) / pt, (1.0 - std::cos(pt)) / pt};
}

}  // namespace

AnalyticDelayLine::Filter AnalyticDelayLine::design(double delay) {
    const double centre = static_cast<double>(halfLength) + delay;
    const double halfWidth = static_cast<double>(halfLength) + 1.0;
    Filter filter;
    // For delay 2.5 the centre is 129.5 and the half width 128, so lags 2 to 257 get taps. Delay 0
    // would start at -1, which an unsigned lag cannot hold.
    filter.firstLag = static_cast<size_t>(std::max(0.0, std::ceil(centre - halfWidth)));
    const auto lastLag = static_cast<size_t>(std::floor(centre + halfWidth));
    for (size_t lag = filter.firstLag; lag <= lastLag; ++lag) {
        double t = static_cast<double>(lag) - centre;
        std::complex<double> tap = kaiserWindow(t, halfWidth) * analyticKernel(t);
        filter.real.push_back(tap.real());
        filter.imaginary.push_back(tap.imag());
    }
    return filter;
}

AnalyticDelayLine::AnalyticDelayLine(std::span<const double> delays) {
    span = 1;
    for (double delay : delays) {
        filters.push_back(design(delay));
        span = std::max(span, filters.back().firstLag + filters.back().real.size());
    }
    history.assign(2 * span, 0.0);
}

void AnalyticDelayLine::push(double sample) {
    // Moving backwards makes rising indices older; adding span first keeps the unsigned value from
    // wrapping below zero.
    newest = (newest + span - 1) % span;
    history[newest] = sample;
    history[newest + span] = sample;
}

std::complex<double> AnalyticDelayLine::output(size_t path) const {
    // history[newest + j] is the sample j steps old.
    const Filter& filter = filters[path];
    const double* window = &history[newest + filter.firstLag];
    double re = 0.0;
    double im = 0.0;
    for (size_t k = 0; k < filter.real.size(); ++k) {
        re += filter.real[k] * window[k];
        im += filter.imaginary[k] * window[k];
    }
    return {re, im};
}

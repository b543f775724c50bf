#include "channel/DopplerProcess.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double lowRatePerHertz = 64.0;  // low-rate samples per second per hertz of spread
constexpr double tapSpan = 5.0;           // the filter reaches this many of its sigmas each way

// A Gaussian power spectrum of standard deviation s has the amplitude response
// exp(-f^2 / (4 s^2)), whose impulse response is a Gaussian of standard deviation
// 1 / (2 sqrt(2) pi s) in time.
std::vector<double> gaussianTaps(double spectralSigma, double lowRate) {
    double sigma = lowRate / (2.0 * std::numbers::sqrt2 * std::numbers::pi * spectralSigma);
    auto half = static_cast<ptrdiff_t>(std::ceil(tapSpan * sigma));
    std::vector<double> taps;
    double energy = 0.0;
    for (ptrdiff_t k = -half; k <= half; ++k) {
        double x = static_cast<double>(k) / sigma;
        taps.push_back(std::exp(-0.5 * x * x));
        energy += taps.back() * taps.back();
    }
    for (double& tap : taps) {
        tap /= std::sqrt(energy);
    }
    return taps;
}

}  // namespace

DopplerProcess::DopplerProcess(double spread, double power, double sampleRate, uint64_t seed)
    : factor(std::max<uint64_t>(
          1, static_cast<uint64_t>(std::floor(sampleRate / (lowRatePerHertz * spread))))),
      taps(gaussianTaps(spread / 2.0, sampleRate / static_cast<double>(factor))),
      white(taps.size()),
      noise(seed, std::sqrt(power / 2.0)) {
    for (auto& value : white) {
        value = {noise.next(), noise.next()};
    }
    previous = filtered();
    upcoming = filtered();
}

std::complex<double> DopplerProcess::next() {
    if (step == factor) {
        step = 0;
        previous = upcoming;
        upcoming = filtered();
    }
    double fraction = static_cast<double>(step) / static_cast<double>(factor);
    ++step;
    return previous + (upcoming - previous) * fraction;
}

std::complex<double> DopplerProcess::filtered() {
    newest = (newest + 1) % white.size();
    white[newest] = {noise.next(), noise.next()};
    std::complex<double> sum = 0.0;
    size_t index = newest;
    for (double tap : taps) {
        sum += tap * white[index];
        index = index == 0 ? white.size() - 1 : index - 1;
    }
    return sum;
}

#include "band/RateDetector.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Multiples of the baud the envelope's spectrum is sampled at around the line.
constexpr std::array<double, 20> nearby = {0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.70,
                                           0.75, 0.80, 0.85, 1.15, 1.20, 1.25, 1.30,
                                           1.35, 1.40, 1.45, 1.50, 1.55, 1.60};

// |sum |z|^2 e^(-j 2 pi f t)|^2, the envelope's power at each frequency, in one pass: each
// frequency's sum is made in the same order as alone, the frequencies side by side.
template <std::size_t count>
std::array<double, count> envelopePowers(std::span<const std::complex<float>> baseband,
                                         double sampleRate,
                                         const std::array<double, count>& frequencies) {
    // Real and imaginary parts apart, multiplied out as the complex product does for finite
    // values, so that the frequencies' sums can go side by side in vector registers.
    std::array<double, count> turnRe;
    std::array<double, count> turnIm;
    std::array<double, count> rotorRe;
    std::array<double, count> rotorIm{};
    std::array<double, count> lineRe{};
    std::array<double, count> lineIm{};
    for (std::size_t k = 0; k < count; ++k) {
        const std::complex<double> turn =
            std::polar(1.0, -2.0 * std::numbers::pi * frequencies[k] / sampleRate);
        turnRe[k] = turn.real();
        turnIm[k] = turn.imag();
        rotorRe[k] = 1.0;
    }
    for (std::complex<float> z : baseband) {
        const auto power = static_cast<double>(std::norm(z));
        for (std::size_t k = 0; k < count; ++k) {
            const double re = rotorRe[k];
            const double im = rotorIm[k];
            lineRe[k] += power * re;
            lineIm[k] += power * im;
            rotorRe[k] = re * turnRe[k] - im * turnIm[k];
            rotorIm[k] = re * turnIm[k] + im * turnRe[k];
        }
    }
    std::array<double, count> powers;
    for (std::size_t k = 0; k < count; ++k) {
        powers[k] = std::norm(std::complex<double>(lineRe[k], lineIm[k]));
    }
    return powers;
}

}  // namespace

double RateDetector::significance(std::span<const std::complex<float>> baseband, double sampleRate,
                                  double baud) {
    // The nearby frequencies, then the line's.
    std::array<double, nearby.size() + 1> frequencies;
    for (std::size_t k = 0; k < nearby.size(); ++k) {
        frequencies[k] = nearby[k] * baud;
    }
    frequencies.back() = baud;
    const auto powers = envelopePowers(baseband, sampleRate, frequencies);
    double reference = 0.0;
    for (std::size_t k = 0; k < nearby.size(); ++k) {
        reference += powers[k];
    }
    reference /= static_cast<double>(nearby.size());
    const double line = powers.back();
    return reference > 0.0 ? std::sqrt(line / reference) : 0.0;
}

double RateDetector::rateSignificance(std::span<const std::complex<float>> baseband,
                                      double sampleRate, int rateMultiple) {
    constexpr double slowestBaud = 31.25;
    for (int slower = 1; slower < rateMultiple; slower *= 2) {
        if (significance(baseband, sampleRate, slower * slowestBaud) >= structured) {
            return 0.0;
        }
    }
    return significance(baseband, sampleRate, rateMultiple * slowestBaud);
}

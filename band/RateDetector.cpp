#include "band/RateDetector.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Multiples of the baud the envelope's spectrum is sampled at around the line.
constexpr std::array<double, 20> nearby = {0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.70,
                                           0.75, 0.80, 0.85, 1.15, 1.20, 1.25, 1.30,
                                           1.35, 1.40, 1.45, 1.50, 1.55, 1.60};

// |sum |z|^2 e^(-j 2 pi f t)|^2, the envelope's power at f.
double envelopePower(std::span<const std::complex<float>> baseband, double sampleRate,
                     double frequency) {
    const std::complex<double> turn =
        std::polar(1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
    std::complex<double> rotor = 1.0;
    std::complex<double> line{};
    for (std::complex<float> z : baseband) {
        line += static_cast<double>(std::norm(z)) * rotor;
        rotor *= turn;
    }
    return std::norm(line);
}

}  // namespace

double RateDetector::significance(std::span<const std::complex<float>> baseband, double sampleRate,
                                  double baud) {
    double reference = 0.0;
    for (double multiple : nearby) {
        reference += envelopePower(baseband, sampleRate, multiple * baud);
    }
    reference /= static_cast<double>(nearby.size());
    const double line = envelopePower(baseband, sampleRate, baud);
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

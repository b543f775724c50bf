#include "band/CarrierEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include <fftw3.h>

#include "band/FftwPlans.h"

namespace {

// One plan for every thread: FFTW's planner is not thread-safe, but executing a plan on other
// arrays (of the same alignment, which fftwf_malloc gives) is.
fftwf_plan sharedPlan() {
    static std::once_flag made;
    static fftwf_plan plan = nullptr;
    std::call_once(made, [] {
        auto* data = static_cast<fftwf_complex*>(
            fftwf_malloc(sizeof(fftwf_complex) * CarrierEstimator::transformSize));
        plan = FftwPlans::complexForward(CarrierEstimator::transformSize, data, data);
        fftwf_free(data);
    });
    return plan;
}

struct Transform {
    Transform()
        : data(static_cast<fftwf_complex*>(
              fftwf_malloc(sizeof(fftwf_complex) * CarrierEstimator::transformSize))) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() { fftwf_free(data); }
    void run() { fftwf_execute_dft(sharedPlan(), data, data); }
    fftwf_complex* data;
};

double squaredMagnitude(const float* value) {
    return static_cast<double>(value[0]) * value[0] + static_cast<double>(value[1]) * value[1];
}

}  // namespace

std::complex<float> CarrierEstimator::modulationRemoved(std::complex<float> z, int power) {
    // z^k / |z|^(k-2): the line of z^k, weighted by power rather than by |z|^k, so that noise
    // peaks count no more than the signal does.
    const float size2 = std::norm(z);
    if (size2 <= 0.0f) {
        return {};
    }
    const std::complex<float> squared = z * z;
    if (power == 2) {
        return squared;
    }
    return squared * squared / size2;
}

namespace {

// The transform of baseband^power, and the values' total power.
double transformRemoved(std::span<const std::complex<float>> baseband, int power,
                        Transform& transform) {
    const std::size_t length =
        std::min<std::size_t>(baseband.size(), CarrierEstimator::transformSize);
    double total = 0.0;
    for (std::size_t n = 0; n < CarrierEstimator::transformSize; ++n) {
        std::complex<float> value{};
        if (n < length) {
            value = CarrierEstimator::modulationRemoved(baseband[n], power);
            total += std::norm(baseband[n]);
        }
        transform.data[n][0] = value.real();
        transform.data[n][1] = value.imag();
    }
    transform.run();
    return total;
}

// The strongest line of a transform made by transformRemoved() within power * maxOffset of
// power * around.
CarrierEstimator::Line lineIn(const Transform& transform, double total,
                              std::span<const std::complex<float>> baseband, int power,
                              double sampleRate, double maxOffset, double around) {
    constexpr int size = CarrierEstimator::transformSize;
    const std::size_t length = std::min<std::size_t>(baseband.size(), size);
    const double binWidth = sampleRate / size;
    const int middle = static_cast<int>(std::lround(power * around / binWidth));
    const int reach =
        std::min(static_cast<int>(power * maxOffset / binWidth), size / 2 - 2 - std::abs(middle));
    auto bin = [&](int k) -> const float* { return transform.data[(k + size) % size]; };
    int best = middle;
    for (int k = middle - reach; k <= middle + reach; ++k) {
        if (squaredMagnitude(bin(k)) > squaredMagnitude(bin(best))) {
            best = k;
        }
    }
    const double left = std::sqrt(squaredMagnitude(bin(best - 1)));
    const double centre = std::sqrt(squaredMagnitude(bin(best)));
    const double right = std::sqrt(squaredMagnitude(bin(best + 1)));
    const double curvature = left - 2.0 * centre + right;
    const double shift = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
    const double frequency = (best + shift) * binWidth;
    // The line's strength at its refined frequency, summed directly: the transform's bins miss
    // a line between them by up to a quarter of its height when the input fills most of the
    // transform (at the faster rates' baseband rates).
    const std::complex<double> turn =
        std::polar(1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
    std::complex<double> rotor = 1.0;
    std::complex<double> line{};
    for (std::size_t n = 0; n < length; ++n) {
        line +=
            std::complex<double>(CarrierEstimator::modulationRemoved(baseband[n], power)) * rotor;
        rotor *= turn;
    }
    return {frequency, total > 0.0 ? std::abs(line) / total : 0.0};
}

}  // namespace

CarrierEstimator::Line CarrierEstimator::strongestLine(
    std::span<const std::complex<float>> baseband, int power, double sampleRate, double maxOffset,
    double around) {
    Transform transform;
    const double total = transformRemoved(baseband, power, transform);
    return lineIn(transform, total, baseband, power, sampleRate, maxOffset, around);
}

std::pair<CarrierEstimator::Line, CarrierEstimator::Line> CarrierEstimator::strongestLines(
    std::span<const std::complex<float>> baseband, int power, double sampleRate, double wideOffset,
    double narrowOffset) {
    Transform transform;
    const double total = transformRemoved(baseband, power, transform);
    return {lineIn(transform, total, baseband, power, sampleRate, wideOffset, 0.0),
            lineIn(transform, total, baseband, power, sampleRate, narrowOffset, 0.0)};
}

CarrierEstimator::Estimate CarrierEstimator::estimate(std::span<const std::complex<float>> baseband,
                                                      double sampleRate, double maxOffset,
                                                      double around) {
    Transform squares;
    const double total = transformRemoved(baseband, 2, squares);
    Transform fourths;
    transformRemoved(baseband, 4, fourths);
    const Line squared = lineIn(squares, total, baseband, 2, sampleRate, maxOffset, around);
    const Line fourth = lineIn(fourths, total, baseband, 4, sampleRate, maxOffset, around);
    Estimate result;
    result.coherence2 = squared.coherence;
    result.coherence4 = fourth.coherence;
    // A BPSK signal's squared line is as strong as its fourth-power line (stronger in noise); a
    // QPSK signal has a squared line only where it idles, which a short one mostly does.
    result.qpsk =
        squared.coherence < bpskCoherence || squared.coherence < bpskShare * fourth.coherence;
    // The text of a QPSK signal can raise a squared line of its own a few hertz off the
    // carrier (over the first words of some texts), as high as the idle preamble's at the
    // carrier, where the fourth-power line stands. A BPSK signal's fourth-power line stands
    // at its squared line's carrier; a neighbour's products with the signal raise
    // fourth-power lines elsewhere, but no squared line of that height there.
    const Line fourthAtSquared =
        lineIn(fourths, total, baseband, 4, sampleRate, sameCarrier, squared.frequency / 2.0);
    const Line squaredAtFourth =
        lineIn(squares, total, baseband, 2, sampleRate, sameCarrier, fourth.frequency / 4.0);
    result.qpsk = result.qpsk || (fourthAtSquared.coherence < offCarrierFourth * fourth.coherence &&
                                  squaredAtFourth.coherence >= preambleSquared * squared.coherence);
    result.offset = result.qpsk ? fourth.frequency / 4.0 : squared.frequency / 2.0;
    return result;
}

double CarrierEstimator::offsetFor(bool qpsk, std::span<const std::complex<float>> baseband,
                                   double sampleRate, double maxOffset, double around) {
    const int power = qpsk ? 4 : 2;
    return strongestLine(baseband, power, sampleRate, maxOffset, around).frequency / power;
}

double CarrierEstimator::symbolLine(std::span<const std::complex<float>> baseband,
                                    double sampleRate, double baud) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * baud / sampleRate);
    std::complex<double> rotor = 1.0;
    std::complex<double> line{};
    double total = 0.0;
    for (std::complex<float> z : baseband) {
        const double power = std::norm(z);
        line += power * rotor;
        total += power;
        rotor *= turn;
    }
    return total > 0.0 ? std::abs(line) / total : 0.0;
}

#include "tools/decode/BandFinder.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {

constexpr int halfWindow = 3;           // bins on each side summed for a carrier's power
constexpr double detectionRatio = 4.0;  // 6 dB over the floor
constexpr double presenceRatio = 3.0;   // 5 dB over the floor
constexpr int confirmingFrames = 4;
constexpr double smoothing = 0.3;             // of each new frame in the average
constexpr double backgroundSmoothing = 0.05;  // the same for the noise floor
constexpr double floorPercentile = 0.3;       // of the band's bins, below the signals
// The noise floor is measured across this band at least, so that a narrow band watched around
// one signal does not take the signal for the floor.
constexpr double floorLowest = 200.0;    // Hz
constexpr double floorHighest = 3500.0;  // Hz
constexpr double spacing = 40.0;         // Hz, nearest another carrier is reported

}  // namespace

BandFinder::BandFinder(double lowest, double highest)
    : lowBin(std::max(halfWindow + 1, static_cast<int>(lowest / binWidth))),
      highBin(std::min(frameSize / 2 - halfWindow - 1, static_cast<int>(highest / binWidth))),
      floorLow(std::min(lowBin, static_cast<int>(floorLowest / binWidth))),
      floorHigh(std::max(highBin, static_cast<int>(floorHighest / binWidth))),
      window(frameSize),
      frame(static_cast<float*>(fftwf_malloc(sizeof(float) * frameSize))),
      spectrum(
          static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (frameSize / 2 + 1)))),
      plan(fftwf_plan_dft_r2c_1d(frameSize, frame, spectrum, FFTW_ESTIMATE)),
      smoothed(frameSize / 2 + 1, 0.0f),
      background(frameSize / 2 + 1, 0.0f),
      raisedFrames(frameSize / 2 + 1, 0),
      lastPower(frameSize / 2 + 1, 0.0f) {
    for (int n = 0; n < frameSize; ++n) {
        window[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / frameSize));
    }
}

BandFinder::~BandFinder() {
    fftwf_destroy_plan(plan);
    fftwf_free(frame);
    fftwf_free(spectrum);
}

int BandFinder::binOf(double frequency) const {
    return std::clamp(static_cast<int>(std::lround(frequency / binWidth)), lowBin, highBin);
}

double BandFinder::windowPower(const std::vector<float>& values, int bin) const {
    double sum = 0.0;
    for (int k = bin - halfWindow; k <= bin + halfWindow; ++k) {
        sum += values[static_cast<std::size_t>(k)];
    }
    return sum;
}

bool BandFinder::present(double frequency) const {
    // The last frame alone, so that the end of a carrier is seen at once.
    const double level = presenceRatio * (2 * halfWindow + 1) * floorPower;
    return windowPower(lastPower, binOf(frequency)) > level;
}

double BandFinder::power(double frequency) const {
    return windowPower(smoothed, binOf(frequency));
}

void BandFinder::process(std::span<const float> input, std::span<const double> busy,
                         std::vector<Carrier>& found) {
    pending.insert(pending.end(), input.begin(), input.end());
    std::size_t used = 0;
    while (pending.size() - used >= frameSize) {
        for (int n = 0; n < frameSize; ++n) {
            frame[n] =
                pending[used + static_cast<std::size_t>(n)] * window[static_cast<std::size_t>(n)];
        }
        fftwf_execute(plan);
        analyse(busy, found);
        used += hop;
        frameStart += hop;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
}

void BandFinder::analyse(std::span<const double> busy, std::vector<Carrier>& found) {
    // A running mean over the first frames, then an average over about 20 frames (4 s).
    const double backgroundWeight = std::max(backgroundSmoothing, 1.0 / (frames + 1));
    for (int k = 0; k <= frameSize / 2; ++k) {
        auto slot = static_cast<std::size_t>(k);
        float power = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        lastPower[slot] = power;
        smoothed[slot] += static_cast<float>(smoothing) * (power - smoothed[slot]);
        background[slot] += static_cast<float>(backgroundWeight) * (power - background[slot]);
    }
    ++frames;
    std::vector<float> band(background.begin() + floorLow, background.begin() + floorHigh + 1);
    auto rank = band.begin() + static_cast<std::ptrdiff_t>(floorPercentile * band.size());
    std::nth_element(band.begin(), rank, band.end());
    floorPower = *rank;
    // White noise of density N0 per hertz (one-sided) gives |X|^2 = N0 sampleRate / 2 times
    // the window's sum of squares, 3N/8 for Hann.
    density = floorPower / (3.0 * frameSize / 8.0) / (sampleRate / 2.0);
    const double width = 2 * halfWindow + 1;
    const double onsetLevel = presenceRatio * width * floorPower;
    const double detectLevel = detectionRatio * width * floorPower;
    for (int k = lowBin; k <= highBin; ++k) {
        auto slot = static_cast<std::size_t>(k);
        raisedFrames[slot] = windowPower(lastPower, k) > onsetLevel ? raisedFrames[slot] + 1 : 0;
    }
    for (int k = lowBin + 1; k < highBin; ++k) {
        double here = windowPower(smoothed, k);
        if (here < detectLevel || raisedFrames[static_cast<std::size_t>(k)] < confirmingFrames ||
            here < windowPower(smoothed, k - 1) || here <= windowPower(smoothed, k + 1)) {
            continue;
        }
        // Refined between the bins by a parabola through the window powers.
        const double left = windowPower(smoothed, k - 1);
        const double right = windowPower(smoothed, k + 1);
        const double curvature = left - 2.0 * here + right;
        const double shift = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
        double frequency = (k + shift) * binWidth;
        bool taken = std::any_of(busy.begin(), busy.end(),
                                 [&](double f) { return std::abs(f - frequency) < spacing; }) ||
                     std::any_of(found.begin(), found.end(), [&](const Carrier& c) {
                         return std::abs(c.frequency - frequency) < spacing;
                     });
        if (taken) {
            continue;
        }
        int run = raisedFrames[static_cast<std::size_t>(k)];
        int64_t onset = frameStart - static_cast<int64_t>(run - 1) * hop + frameSize / 2 - hop;
        found.push_back({frequency, std::max<int64_t>(onset, 0)});
    }
}

/*
 * Cuts a stream of samples into frames and turns each into one row of levels in dB. add may be
 * called with pieces of any size; frame holds the unfinished remainder between calls, and each
 * full frame passes through window and transform into kept, which limits the number of rows.
 * finish must come last, since it settles both the remainder and the rows still being condensed.
 */
#include "plot/AudioWaterfall.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// A full-scale sine through the window peaks at amplitude * (sum of the window) / 2.
constexpr double fullScale = 32767.0 * static_cast<double>(AudioWaterfall::frameSize) / 4.0;

}  // namespace

AudioWaterfall::AudioWaterfall(double sampleRate, std::size_t rowLimit)
    : sampleRate(sampleRate),
      window(frameSize),
      fft(frameSize),
      bins(frameSize),
      row(columns),
      kept(columns, rowLimit) {
    for (std::size_t n = 0; n < frameSize; ++n) {
        // Dividing by frameSize, not by one less, makes the window sum to exactly 256, the half of
        // frameSize that fullScale relies on.
        window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(frameSize));
    }
    frame.reserve(frameSize);
}

AudioWaterfall::AudioWaterfall(std::span<const int16_t> samples, double sampleRate)
    : AudioWaterfall(sampleRate) {
    add(samples);
    finish();
}

void AudioWaterfall::add(std::span<const int16_t> samples) {
    while (!samples.empty()) {
        // With 100 samples waiting and 700 arriving, 412 fill the frame and 288 remain for the
        // next.
        std::size_t taken = std::min(samples.size(), frameSize - frame.size());
        frame.insert(frame.end(), samples.begin(), samples.begin() + static_cast<long>(taken));
        samples = samples.subspan(taken);
        if (frame.size() == frameSize) {
            transformFrame();
            frame.clear();
        }
    }
}

void AudioWaterfall::finish() {
    // The remainder is used only if no frame was transformed. A waveform of 1300 samples gives two
    // frames and drops the last 276; an empty one gives no row.
    if (frames() == 0 && !frame.empty()) {
        frame.resize(frameSize, 0);
        transformFrame();
    }
    frame.clear();
    kept.finish();
}

void AudioWaterfall::transformFrame() {
    for (std::size_t n = 0; n < frameSize; ++n) {
        bins[n] = static_cast<double>(frame[n]) * window[n];
    }
    fft.transform(bins);
    for (std::size_t column = 0; column < columns; ++column) {
        double power = std::norm(bins[column]) / (fullScale * fullScale);
        // Digital silence has no logarithm, so it takes the floor directly.
        double level = power > 0.0 ? 10.0 * std::log10(power) : floorLevel;
        row[column] = static_cast<float>(std::max(level, floorLevel));
    }
    kept.add(row);
}

std::size_t AudioWaterfall::strongestColumn() const {
    std::vector<double> mean(columns, 0.0);
    for (std::size_t r = 0; r < rows(); ++r) {
        for (std::size_t column = 0; column < columns; ++column) {
            // Powers are summed, not dB. Dividing by the row count would not change which is
            // highest; without rows the result is column 0.
            mean[column] += std::pow(10.0, level(r, column) / 10.0);
        }
    }
    return static_cast<std::size_t>(std::max_element(mean.begin(), mean.end()) - mean.begin());
}

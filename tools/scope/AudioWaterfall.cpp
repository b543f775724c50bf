/*
 * Turns a waveform into rows of spectral levels in dB. The constructor does all the transforms at
 * once, frame by frame, and stores the rows in one flat array that the accessors only read.
 * strongestColumn works from these stored levels and turns each back into power, as averaging dB
 * values would underrate a short strong burst.
 */
#include "tools/scope/AudioWaterfall.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tools/scope/Fft.h"

AudioWaterfall::AudioWaterfall(std::span<const int16_t> samples, double sampleRate)
    : sampleRate(sampleRate) {
    std::vector<double> window(frameSize);
    for (std::size_t n = 0; n < frameSize; ++n) {
        window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(frameSize));
    }
    // A full-scale sine through the window peaks at amplitude * (sum of the window) / 2.
    const double fullScale = 32767.0 * static_cast<double>(frameSize) / 4.0;
    // A waveform shorter than one frame still gives one zero-padded row.
    std::size_t frames = samples.empty() ? 0 : 1;
    // The test keeps the unsigned subtraction from wrapping. A tail shorter than a hop gets no
    // row: 1100 samples give 1 + 588 / 512 = 2 rows, which cover 1024.
    if (samples.size() > frameSize) {
        frames = 1 + (samples.size() - frameSize) / hop;
    }
    levels.resize(frames * columns);
    Fft fft(frameSize);
    std::vector<std::complex<double>> frame(frameSize);
    for (std::size_t row = 0; row < frames; ++row) {
        const std::size_t start = row * hop;
        for (std::size_t n = 0; n < frameSize; ++n) {
            double sample = start + n < samples.size() ? samples[start + n] : 0.0;
            frame[n] = sample * window[n];
        }
        fft.transform(frame);
        for (std::size_t column = 0; column < columns; ++column) {
            double power = std::norm(frame[column]) / (fullScale * fullScale);
            double level = power > 0.0 ? 10.0 * std::log10(power) : floorLevel;
            levels[row * columns + column] = static_cast<float>(std::max(level, floorLevel));
        }
    }
}

std::size_t AudioWaterfall::strongestColumn() const {
    std::vector<double> mean(columns, 0.0);
    for (std::size_t row = 0; row < rows(); ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            mean[column] += std::pow(10.0, level(row, column) / 10.0);
        }
    }
    // Dividing by the row count would not move the maximum, so the sums are compared as they are.
    // Without rows the result is column 0.
    return static_cast<std::size_t>(std::max_element(mean.begin(), mean.end()) - mean.begin());
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Short-time spectrum of a whole waveform across the audio band: Hann-windowed frames of 512
// samples, one every 512 samples, each giving one row of bin levels from 0 Hz up to half the
// sample rate. Levels are in dB relative to a full-scale sine tone centred in a bin.
class AudioWaterfall {
  public:
    static constexpr std::size_t frameSize = 512;              // samples per transform
    static constexpr std::size_t hop = 512;                    // samples between frame starts
    static constexpr std::size_t columns = frameSize / 2 + 1;  // bins 0 Hz .. sampleRate / 2
    static constexpr double floorLevel = -200.0;               // dB, the level of silence

    AudioWaterfall(std::span<const int16_t> samples,  // the whole waveform, any length
                   double sampleRate);                // Hz, > 0

    std::size_t rows() const { return levels.size() / columns; }
    // row < rows(), column < columns; returns dB, >= floorLevel.
    float level(std::size_t row, std::size_t column) const {
        return levels[row * columns + column];
    }
    double binWidth() const { return sampleRate / static_cast<double>(frameSize); }  // Hz
    double secondsPerRow() const { return static_cast<double>(hop) / sampleRate; }   // s
    // The column whose power, averaged over all rows, is highest: where a steady signal sits.
    std::size_t strongestColumn() const;

  private:
    double sampleRate;          // Hz
    std::vector<float> levels;  // dB, row after row, columns values each
};

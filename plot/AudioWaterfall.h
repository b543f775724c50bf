#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plot/CondensedRows.h"
#include "plot/Fft.h"

// Short-time spectrum of a whole waveform across the audio band: Hann-windowed frames of 512
// samples, one every 512 samples, each giving one row of bin levels from 0 Hz up to half the
// sample rate. Levels are in dB relative to a full-scale sine tone centred in a bin. The
// samples stream in; a long waveform's rows are condensed (see CondensedRows).
class AudioWaterfall {
  public:
    static constexpr std::size_t frameSize = 512;              // samples per transform
    static constexpr std::size_t hop = 512;                    // samples between frame starts
    static constexpr std::size_t columns = frameSize / 2 + 1;  // bins 0 Hz .. sampleRate / 2
    static constexpr double floorLevel = -200.0;               // dB, the level of silence
    static constexpr std::size_t maxRows = 4096;               // rows kept at most by default

    explicit AudioWaterfall(double sampleRate,  // Hz, > 0
                            std::size_t rowLimit = maxRows);
    // The whole waveform at once.
    AudioWaterfall(std::span<const int16_t> samples,  // any length
                   double sampleRate);                // Hz, > 0

    void add(std::span<const int16_t> samples);
    // Ends the waveform: a waveform shorter than one frame still gives one zero-padded row.
    void finish();

    std::size_t rows() const { return kept.rows(); }
    std::size_t frames() const { return kept.arrived(); }           // frames transformed
    std::size_t framesPerRow() const { return kept.rowsPerRow(); }  // 1 until condensed
    // row < rows(), column < columns; returns dB, >= floorLevel.
    float level(std::size_t row, std::size_t column) const { return kept.level(row, column); }
    double binWidth() const { return sampleRate / static_cast<double>(frameSize); }  // Hz
    double secondsPerRow() const {                                                   // s
        return static_cast<double>(hop * framesPerRow()) / sampleRate;
    }
    // The column whose power, averaged over all rows, is highest: where a steady signal sits.
    std::size_t strongestColumn() const;

  private:
    void transformFrame();

    double sampleRate;           // Hz
    std::vector<double> window;  // Hann window, frameSize values
    Fft fft;
    std::vector<int16_t> frame;              // samples of the frame being filled
    std::vector<std::complex<double>> bins;  // transform of one frame
    std::vector<float> row;                  // levels of one frame
    CondensedRows kept;
};

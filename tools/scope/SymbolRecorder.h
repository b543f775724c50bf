#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "common/ModulationMode.h"
#include "decode/CharSink.h"
#include "rx/SpectrumBuffer.h"

// Keeps what the receiver sees at every symbol: the symbol vector handed to the decoder and the
// spectrum tap's close-up of the ±250 Hz around the centre frequency at that moment.
class SymbolRecorder : public CharSink {
  public:
    static constexpr int bins = SpectrumBuffer::size;                 // spectrum columns
    static constexpr double binWidth = 500.0 / SpectrumBuffer::size;  // Hz
    static constexpr double floorLevel = -200.0;                      // dB, level of no signal

    // Runs the whole waveform through a receiver of the mode tuned to centreFrequency (Hz).
    static SymbolRecorder record(std::span<const int16_t> samples,  // 11025 Hz, any length
                                 ModulationMode mode,
                                 int16_t centreFrequency);  // Hz, 100 .. 5000

    // Offset from the centre frequency of a spectrum column, -250 .. +242.2 Hz.
    static double columnOffset(int column) { return (column - bins / 2) * binWidth; }

    void putChar(int16_t index, int16_t tag) override;  // ignored: the scope shows no text
    void showSymbol(int32_t q, int32_t i, int16_t tag) override;

    std::size_t symbols() const { return vectors.size(); }
    // symbol < symbols(), column 0 .. 63; returns dB, >= floorLevel.
    float level(std::size_t symbol, int column) const {
        return spectra[symbol * bins + static_cast<std::size_t>(column)];
    }

    const SpectrumBuffer* spectrum = nullptr;  // the tap's latest spectrum; null: none recorded
    // Per symbol, i - j q: a carrier at phase phi gives a vector at angle phi. Full 32-bit scale.
    std::vector<std::complex<double>> vectors;
    // Per symbol, bins levels in dB of the tap's largest possible value, ascending frequency.
    std::vector<float> spectra;
};

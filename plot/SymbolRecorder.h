#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "common/ModeProfile.h"
#include "decode/CharSink.h"
#include "driver/ReceptionChain.h"
#include "plot/CondensedRows.h"
#include "rx/SpectrumBuffer.h"

// Keeps what the receiver sees at every symbol: the symbol vector handed to the decoder and the
// spectrum tap's close-up of the ±250 Hz around the centre frequency at that moment. Memory
// stays bounded for any length: past maxRows symbols the close-up rows are condensed (see
// CondensedRows), and past maxVectors the vectors are thinned to every second, fourth ... one.
class SymbolRecorder : public CharSink {
  public:
    static constexpr int bins = SpectrumBuffer::size;  // spectrum columns
    // Hz, at 31.25 baud; the close-up spans the decimated rate, so it widens with the rate.
    static constexpr double binWidth =
        ModeProfile().decimatedRate() / static_cast<double>(SpectrumBuffer::size);
    static constexpr double floorLevel = -200.0;     // dB, level of no signal
    static constexpr std::size_t maxRows = 4096;     // close-up rows kept at most by default
    static constexpr std::size_t maxVectors = 8192;  // symbol vectors kept at most by default

    explicit SymbolRecorder(std::size_t rowLimit = maxRows,         // even, >= 2
                            std::size_t vectorLimit = maxVectors);  // even, >= 2

    // Runs the whole waveform through a receiver of the mode tuned to centreFrequency (Hz).
    static SymbolRecorder record(std::span<const int16_t> samples,  // 11025 Hz, any length
                                 const ModeProfile& mode,
                                 int16_t centreFrequency);  // Hz, 17 .. 5496

    // Runs the blocks that nextBlock() returns, until an empty one, through a receiver of the
    // mode tuned to centreFrequency (Hz), then ends the recording.
    template <class NextBlock>
    void listen(const ModeProfile& mode, int16_t centreFrequency, NextBlock nextBlock) {
        ReceptionChain chain(mode, centreFrequency, *this);
        spectrum = &chain.spectrum();
        for (std::span<const int16_t> block = nextBlock(); !block.empty(); block = nextBlock()) {
            for (int16_t sample : block) {
                chain.processSample(sample);
            }
        }
        chain.finish();
        spectrum = nullptr;
        spectra.finish();
    }

    // Offset from the centre frequency of a spectrum column, -250 .. +242.2 Hz at 31.25 baud,
    // in proportion to the rate at the others.
    static double columnOffset(int column, const ModeProfile& mode = {}) {
        return (column - bins / 2) * binWidth * mode.rateMultiple();
    }

    void putChar(int16_t index) override;  // ignored: the scope shows no text
    void showSymbol(int32_t q, int32_t i) override;

    std::size_t symbols() const { return count; }  // symbols received
    std::size_t rows() const { return spectra.rows(); }
    std::size_t symbolsPerRow() const { return spectra.rowsPerRow(); }  // 1 until condensed
    // row < rows(), column 0 .. 63; returns dB, >= floorLevel.
    float level(std::size_t row, int column) const {
        return spectra.level(row, static_cast<std::size_t>(column));
    }
    std::size_t symbolsPerVector() const { return stride; }  // 1 until thinned

    const SpectrumBuffer* spectrum = nullptr;  // the tap's latest spectrum; null: none recorded
    // Per kept symbol, i - j q: a carrier at phase phi gives a vector at angle phi. Full 32-bit
    // scale. The kept symbols are every symbolsPerVector()-th, from the first.
    std::vector<std::complex<double>> vectors;
    // Per kept symbol, the vector of the symbol before it; 0 before the first.
    std::vector<std::complex<double>> previous;

  private:
    void keepVector(std::complex<double> vector);

    std::size_t vectorLimit;
    std::size_t stride = 1;
    std::size_t count = 0;
    std::complex<double> last = 0.0;
    std::vector<float> row;  // levels of one symbol's close-up
    CondensedRows spectra;
};

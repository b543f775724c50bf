#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "decode/SymbolSink.h"
#include "rx/SpectrumBuffer.h"

class Demodulator;

// Sits between the demodulator and the decoder: at every symbol it transforms the Hann-windowed
// last 64 baseband values of the demodulator's history, then forwards the symbol unchanged.
class SpectrumTap : public SymbolSink {
  public:
    // Neither is owned; both must outlive the tap. The demodulator need not be constructed yet.
    SpectrumTap(const Demodulator& demodulator, SymbolSink& decoder);

    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;

    // Transforms 64 baseband values, oldest first, as putSymbol does the demodulator's history.
    void transform(std::span<const int32_t, SpectrumBuffer::size> valuesI,
                   std::span<const int32_t, SpectrumBuffer::size> valuesQ);
    const SpectrumBuffer& spectrum() const { return buffer; }  // the latest, bit-reversed order

  private:
    const Demodulator& demodulator;  // whose history is transformed
    SymbolSink& decoder;             // receives every call
    SpectrumBuffer buffer;
    // Hann window without the factor 1/2, 1 - cos(2 pi n / 64): 0 at the oldest value, 2 in the
    // middle; formed from the single-precision cosines of the twiddle table.
    std::array<double, SpectrumBuffer::size> window;
};

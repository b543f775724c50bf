#pragma once

#include <array>
#include <cstdint>

#include "decode/SymbolSink.h"
#include "rx/SpectrumBuffer.h"

class Demodulator;

// Sits between the demodulator and the decoder: at every symbol it transforms the Hann-windowed
// last 64 baseband values of the demodulator's history, then forwards the symbol unchanged.
class SpectrumTap : public SymbolSink {
  public:
    SpectrumTap();

    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;

    SymbolSink* decoder = nullptr;             // receives every call; not owned
    const Demodulator* demodulator = nullptr;  // whose history is transformed; not owned
    SpectrumBuffer spectrum;                   // the latest spectrum, bit-reversed order

  private:
    void transformHistory();

    // Hann window without the factor 1/2, 1 - cos(2 pi n / 64): 0 at the oldest value, 2 in the
    // middle; formed from the single-precision cosines of the twiddle table.
    std::array<double, SpectrumBuffer::size> window;
};

#pragma once

#include <cstdint>

// Receives one demodulated symbol vector per symbol period.
class SymbolSink {
  public:
    // level: coarse log power figure, 30..61; q, i: matched-filter outputs of the sine- and
    // cosine-mixed branches, full 32-bit values.
    virtual void putSymbol(int16_t level, int32_t q, int32_t i) = 0;
    virtual void reset() = 0;

  protected:
    ~SymbolSink() = default;
};

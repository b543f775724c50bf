#pragma once

#include <cstdint>

// Watches the demodulator's decimated values (about 500 a second), for tracing a reception.
class DecimatedSink {
  public:
    // baseI, baseQ: the decimated baseband value entering the matched filter; i, q: the matched
    // filter's outputs; level: their level figure, 30..61; clock: the symbol clock after its
    // advance, 65536 = one period; symbol: whether this value completed a symbol period.
    virtual void putDecimated(int32_t baseI, int32_t baseQ, int32_t i, int32_t q, int16_t level,
                              uint16_t clock, bool symbol) = 0;

  protected:
    ~DecimatedSink() = default;
};

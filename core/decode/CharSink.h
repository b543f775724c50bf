#pragma once

#include <cstdint>

// Receives what a decoder finds: each decoded character and every symbol vector.
class CharSink {
  public:
    // index: character index from the decoder's table.
    virtual void putChar(int16_t index) = 0;
    // q, i: the symbol vector exactly as the decoder received it.
    virtual void showSymbol(int32_t q, int32_t i) = 0;

  protected:
    ~CharSink() = default;
};

#pragma once

#include <cstdint>
#include <cstdio>

#include "decode/CharSink.h"

// Prints each decoded character, unchanged, on the program's buffered output stream, so that
// decoded text and messages appear in call order.
class TextSink : public CharSink {
  public:
    explicit TextSink(std::FILE* stream = stdout) : out(stream) {}

    // Writes the low 8 bits of index as one byte; the byte 0 and control characters included.
    void putChar(int16_t index, int16_t tag) override;
    void showSymbol(int32_t q, int32_t i, int16_t tag) override;

    int32_t lastI = 0;  // i of the latest symbol vector
    int32_t lastQ = 0;  // q of the latest symbol vector

  private:
    std::FILE* out;
};

#pragma once

#include <string>

#include "decode/CharSink.h"

// Keeps the decoded characters of one reception as a string.
class TextCollector : public CharSink {
  public:
    void putChar(int16_t index, int16_t tag) override;  // keeps the low 8 bits of index
    void showSymbol(int32_t q, int32_t i, int16_t tag) override;

    std::string text;
};

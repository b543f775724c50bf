#pragma once

#include <cstdint>

// Rounds sample values to the nearest 16-bit integer, limiting them to -32768..32767 and
// counting how many had to be limited.
class SampleClipper {
  public:
    int16_t toInt16(double value);  // value in 16-bit sample units, any range
    uint64_t clippedCount() const { return clipped; }

  private:
    uint64_t clipped = 0;
};

#pragma once

#include <cstdint>

// A steady carrier, a birdie: amplitude * sin(2 pi f n / rate) at sample n.
class ToneSource {
  public:
    ToneSource(double frequency,    // Hz
               double amplitude,    // sample units
               double sampleRate);  // samples per second

    double next();

  private:
    double amplitude;
    double periodSamples;  // samples per cycle
    uint64_t count = 0;
};

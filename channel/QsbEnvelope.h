#pragma once

#include <cstdint>

// Slow sinusoidal fading: the level in dB swings between 0 and -depth over each period,
// starting at its top: level(t) = -depth (1 - cos(2 pi t / period)) / 2.
class QsbEnvelope {
  public:
    QsbEnvelope(double depth,        // dB, >= 0
                double period,       // seconds, > 0
                double sampleRate);  // samples per second

    double next();  // the amplitude factor at the next sample, 10^(-depth/20) .. 1

  private:
    double depth;
    double periodSamples;
    uint64_t count = 0;
};

#pragma once

#include <cstdint>

// Makes the transmitted waveform one sample at a time.
//
// A 16-bit phase accumulator (65536 = one turn) drives the carrier from the sine table; a 32-bit
// symbol clock (2^32 = one symbol period) shapes each period: the baseband vector moves from
// previousPhase to currentPhase along half a cosine period. The caller stores both phases before
// every period and pulls samples until the done flag reports the end of the period.
class Modulator {
  public:
    static constexpr uint16_t carrierOff = 4;  // phase symbol with no carrier

    Modulator();

    void setFrequency(int32_t hertz);
    void setSampleRate(int32_t hertz);
    // The next sample, -32767..32766; *done is 1 on the last sample of a symbol period.
    int16_t nextSample(uint16_t* done);

    const int32_t* sineTable = nullptr;   // 256 entries, not owned; set before the first sample
    uint32_t symbolClock = 0;             // position in the symbol period, 2^32 = one period
    uint32_t symbolStep = 0;              // symbolClock advance per sample
    uint16_t carrierPhase = 0;            // carrier phase, 65536 = one turn
    uint16_t carrierStep = 0;             // carrierPhase advance per sample
    int32_t frequency = 1000;             // carrier frequency, Hz
    int32_t sampleRate = 11025;           // samples per second
    uint16_t previousPhase = carrierOff;  // phase symbol at the start of the period, 0..4
    uint16_t currentPhase = carrierOff;   // phase symbol at the end of the period, 0..4

  private:
    void computeSteps();
};

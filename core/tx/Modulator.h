#pragma once

#include <cstdint>

#include "common/FixedPoint.h"
#include "common/ModeProfile.h"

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
    void setSymbolRate(SymbolRate rate);
    // The next sample, -32767..32766; *done is 1 on the last sample of a symbol period.
    int16_t nextSample(uint16_t* done);
    // Every sample up to the end of the symbol period, handed to out.write(int16_t) as it is
    // made: the same samples as nextSample until done, with the state held in registers.
    template <class Writer>
    void writePeriod(Writer& out);

    const int32_t* sineTable = nullptr;  // 256 entries, not owned; set before the first sample
    uint32_t symbolClock = 0;            // position in the symbol period, 2^32 = one period
    uint32_t symbolStep = 0;             // symbolClock advance per sample
    uint16_t carrierPhase = 0;           // carrier phase, 65536 = one turn
    uint16_t carrierStep = 0;            // carrierPhase advance per sample
    int32_t frequency = 1000;            // carrier frequency, Hz
    int32_t sampleRate = ModeProfile::sampleRate;  // samples per second
    ModeProfile profile;                           // the symbol rate that symbolStep follows
    uint16_t previousPhase = carrierOff;           // phase symbol at the start of the period, 0..4
    uint16_t currentPhase = carrierOff;            // phase symbol at the end of the period, 0..4

  private:
    void computeSteps();
    // The baseband of one period as a function of the weight A of previousPhase. The weights
    // of the two phases always sum to 65534, so A p + B c = A (p - c) + 65534 c for either
    // branch: one product per branch and sample.
    struct Transition {
        int32_t slopeI, offsetI;  // I = A * slopeI + offsetI
        int32_t slopeQ, offsetQ;  // Q = A * slopeQ + offsetQ
    };
    Transition transition() const;
    // The sample at the symbol clock and carrier phase given.
    static int16_t sampleAt(const int32_t* table, uint32_t clock, uint16_t phase,
                            const Transition& baseband);
};

inline int16_t Modulator::sampleAt(const int32_t* table, uint32_t clock, uint16_t phase,
                                   const Transition& baseband) {
    using namespace fixedpoint;
    constexpr int32_t fullScale = 32767;
    // Transition weight: half a cosine period over the symbol, in 128ths rounded to the nearest.
    uint32_t elapsed = ((clock >> 17) + 128) >> 8;
    int32_t weightPrevious = table[64 + elapsed] + fullScale;

    // Carrier phase rounded to the nearest 256th of a turn.
    unsigned index = static_cast<uint16_t>(phase + 128) >> 8;
    int32_t carrierSin = table[index];
    int32_t carrierCos = table[(index + 64) & 255];

    int32_t basebandI = addWrap32(mulWrap32(weightPrevious, baseband.slopeI), baseband.offsetI);
    int32_t basebandQ = addWrap32(mulWrap32(weightPrevious, baseband.slopeQ), baseband.offsetQ);
    int32_t mixed = addWrap32(mulWrap32(basebandI, carrierCos), mulWrap32(basebandQ, carrierSin));
    return high16(mixed);
}

template <class Writer>
void Modulator::writePeriod(Writer& out) {
    const Transition baseband = transition();
    const int32_t* table = sineTable;
    uint32_t clock = symbolClock;
    uint16_t phase = carrierPhase;
    bool done = false;
    while (!done) {
        int16_t sample = sampleAt(table, clock, phase, baseband);
        phase = static_cast<uint16_t>(phase + carrierStep);
        uint32_t previousClock = clock;
        clock += symbolStep;
        done = clock < previousClock;
        out.write(sample);
    }
    symbolClock = clock;
    carrierPhase = phase;
}

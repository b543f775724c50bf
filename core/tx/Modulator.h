#pragma once

#include <cstdint>

#include "common/FixedPoint.h"
#include "common/ModeProfile.h"
#include "common/SineTable.h"

// Makes the transmitted waveform one sample at a time.
//
// A 16-bit phase accumulator (65536 = one turn) drives the carrier from the sine table; a 32-bit
// symbol clock (2^32 = one symbol period) shapes each period: the baseband vector moves from
// the previous phase symbol to the current one along half a cosine period. The caller starts
// every period with its phase and pulls samples until one ends the period.
class Modulator {
  public:
    static constexpr uint16_t carrierOff = 4;  // phase symbol with no carrier

    struct Sample {
        int16_t value;    // -32767..32766
        bool endsPeriod;  // the last sample of a symbol period
    };

    // Tuned to `frequency` (Hz) at `sampleRate` samples per second; a rate of 0 gives no steps.
    // The table is not owned and must outlive the modulator.
    Modulator(const SineTable& table, ModeProfile profile, int32_t sampleRate, int32_t frequency);

    // Retunes from the next sample on, keeping the carrier phase and the symbol clock.
    void setFrequency(int32_t hertz);
    // Starts a period that moves from the current phase symbol to `phase` (0..4).
    void moveTo(uint16_t phase) { setPhases(currentPhase, phase); }
    // Starts a period that moves from `previous` to `current` (0..4 each).
    void setPhases(uint16_t previous, uint16_t current) {
        previousPhase = previous;
        currentPhase = current;
    }
    // The next sample of the period.
    Sample nextSample();
    // Every sample up to the end of the symbol period, handed to out.write(int16_t) as it is
    // made: the same samples as nextSample until the period ends, with the state held in
    // registers.
    template <class Writer>
    void writePeriod(Writer& out);

    uint16_t phase() const { return currentPhase; }  // phase symbol at the end of the period
    uint16_t carrierPosition() const { return carrierPhase; }  // 65536 = one turn
    uint32_t symbolPosition() const { return symbolClock; }    // 2^32 = one symbol period
    uint16_t carrierAdvance() const { return carrierStep; }    // carrier phase per sample
    uint32_t symbolAdvance() const { return symbolStep; }      // symbol clock per sample

  private:
    const int32_t* sineTable;             // 256 entries, not owned
    ModeProfile profile;                  // the symbol rate that symbolStep follows
    int32_t sampleRate;                   // samples per second
    int32_t frequency;                    // carrier frequency, Hz
    uint32_t symbolClock = 0;             // position in the symbol period, 2^32 = one period
    uint32_t symbolStep = 0;              // symbolClock advance per sample
    uint16_t carrierPhase = 0;            // carrier phase, 65536 = one turn
    uint16_t carrierStep = 0;             // carrierPhase advance per sample
    uint16_t previousPhase = carrierOff;  // phase symbol at the start of the period, 0..4
    uint16_t currentPhase = carrierOff;   // phase symbol at the end of the period, 0..4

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

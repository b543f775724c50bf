/*
 * Derives the per-sample steps from the rates and frequency, then makes each sample from the
 * current clocks before advancing them. Choosing new phases leaves both clocks running.
 */
#include "tx/Modulator.h"

#include "common/FixedPoint.h"

namespace {

// Baseband position of each phase symbol: j quarter turns of carrier phase, 4 for no carrier.
constexpr int32_t phaseCos[5] = {1, 0, -1, 0, 0};
constexpr int32_t phaseSin[5] = {0, -1, 0, 1, 0};

}  // namespace

Modulator::Modulator(const SineTable& table, ModeProfile profile, int32_t sampleRate,
                     int32_t frequency)
    : sineTable(table.data()), profile(profile), sampleRate(sampleRate), frequency(frequency) {
    computeSteps();
}

void Modulator::setFrequency(int32_t hertz) {
    frequency = hertz;
    computeSteps();
}

void Modulator::computeSteps() {
    carrierStep = 0;
    symbolStep = 0;
    if (sampleRate == 0) {
        return;
    }
    using fixedpoint::truncToInt64;
    double turnsPerSample = static_cast<double>(frequency) / static_cast<double>(sampleRate);
    // 1000 Hz at 8000 samples per second gives 0.125 turn, a step of 8192.
    carrierStep = static_cast<uint16_t>(truncToInt64(turnsPerSample * 65536.0));
    symbolStep = profile.modulatorSymbolStep(sampleRate);
}

Modulator::Transition Modulator::transition() const {
    constexpr int32_t weightSum = 65534;
    return {phaseCos[previousPhase] - phaseCos[currentPhase], weightSum * phaseCos[currentPhase],
            phaseSin[previousPhase] - phaseSin[currentPhase], weightSum * phaseSin[currentPhase]};
}

Modulator::Sample Modulator::nextSample() {
    int16_t sample = sampleAt(sineTable, symbolClock, carrierPhase, transition());
    carrierPhase = static_cast<uint16_t>(carrierPhase + carrierStep);
    uint32_t previousClock = symbolClock;
    symbolClock += symbolStep;
    // A sum below its predecessor means the clock wrapped; the remainder carries into the next
    // period.
    return {sample, symbolClock < previousClock};
}

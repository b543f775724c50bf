/*
 * Turns audio samples into symbol vectors in fixed-point arithmetic. Each sample is mixed down by
 * the carrier and smoothed by two moving sums per branch. About 500 times a second the result
 * enters the matched filter, whose output steers the symbol clock and goes to the sink once per
 * symbol period. Phases, sums and histories carry over between calls, so samples must come in
 * order and without gaps.
 */
#include "rx/Demodulator.h"

#include <bit>
#include <cstddef>

#include "common/FixedPoint.h"

using namespace fixedpoint;

namespace {

// Symmetric 64-tap low-pass matched filter; gain 32766 at zero frequency.
constexpr int16_t matchedFilter[Demodulator::firLength] = {
    -15,  -21,  -33,  -51,  -76,  -107, -144, -185, -230, -275, -316, -351, -375, -383, -369, -330,
    -261, -160, -25,  144,  345,  574,  826,  1093, 1367, 1638, 1896, 2130, 2331, 2490, 2600, 2656,
    2656, 2600, 2490, 2331, 2130, 1896, 1638, 1367, 1093, 826,  574,  345,  144,  -25,  -160, -261,
    -330, -369, -383, -375, -351, -316, -275, -230, -185, -144, -107, -76,  -51,  -33,  -21,  -15,
};

// Moving sum: add the new value, drop the one it replaces in the history.
inline void slideSum(int32_t& sum, int32_t& slot, int32_t value) {
    // The sum may wrap, but exactly what is added now is subtracted later, so no error builds up.
    sum = addWrap32(sum, subWrap32(value, slot));
    slot = value;
}

}  // namespace

Demodulator::Demodulator() {
    for (int k = 0; k < firLength; ++k) {
        firCoef[static_cast<size_t>(k)] = matchedFilter[k];
    }
    computeCarrierStep();
}

void Demodulator::setSampleRate(int32_t hertz) {
    sampleRate = hertz;
    // At 11025 Hz this is 11275 / 500 = 22 samples, and the decimation step below becomes 2972.
    boxcarLength = static_cast<int16_t>(addWrap32(hertz, 250) / 500);  // rate / 500, rounded
    if (hertz > 0) {
        // 32768000 is 500 outputs per second times 65536.
        decimationStep = static_cast<uint16_t>(truncToInt64(32768000.0 / hertz));
        // Sixteen outputs make one clock period of 65536: 500 / 16 = 31.25 baud.
        symbolStep = 4096;
    }
    computeCarrierStep();
}

void Demodulator::setFrequency(int32_t hertz) {
    frequency = hertz;
    computeCarrierStep();
}

// Both setters end here, so either may be called first. 1000 Hz at 11025 Hz gives 5944; a negative
// frequency wraps to a step that turns the phase backwards.
void Demodulator::computeCarrierStep() {
    carrierStep = 0;
    if (sampleRate != 0) {
        double turnsPerSample = static_cast<double>(frequency) / static_cast<double>(sampleRate);
        carrierStep = static_cast<uint16_t>(truncToInt64(turnsPerSample * 65536.0));
    }
}

void Demodulator::processSample(int32_t sample) {
    carrierPhase = static_cast<uint16_t>(carrierPhase + carrierStep);
    // Adding 128 rounds the phase to the nearest of 256 table entries; 64 entries further on is a
    // quarter turn, the cosine for I.
    unsigned index = static_cast<uint16_t>(carrierPhase + 128) >> 8;
    int32_t mixedI = high16(mulWrap32(sineTable[(index + 64) & 255], sample));
    int32_t mixedQ = high16(mulWrap32(sineTable[index], sample));

    auto q = static_cast<size_t>(boxcarPos);
    slideSum(sumI1, boxI1[q], mixedI);
    slideSum(sumI2, boxI2[q], sumI1);
    slideSum(sumQ1, boxQ1[q], mixedQ);
    slideSum(sumQ2, boxQ2[q], sumQ1);
    // The histories hold boxcarSize values; a longer moving sum wraps at their end instead.
    int next = boxcarPos + 1;
    if (boxcarLength <= next || next >= boxcarSize) {
        next = 0;
    }
    boxcarPos = static_cast<int16_t>(next);

    unsigned decimation = static_cast<unsigned>(decimationPhase) + decimationStep;
    decimationPhase = static_cast<uint16_t>(decimation);
    // A carry out of 16 bits marks an output. The remainder stays in decimationPhase, so gaps of
    // 22 and 23 samples average 22.05 at 11025 Hz.
    if (decimation >= 0x10000u) {
        filterDecimated();
    }
}

void Demodulator::filterDecimated() {
    auto slot = static_cast<size_t>(firPos);
    // Each value is stored twice, 64 places apart, so the filter reads 64 values in one run from
    // firPos without wrapping.
    firQ[slot] = firQ[slot + firLength] = sumQ2 >> 10;
    firI[slot] = firI[slot + firLength] = sumI2 >> 10;
    firPos = static_cast<int16_t>((firPos + 1) & (firLength - 1));

    // Coefficient 0 weighs the oldest value, coefficient 63 the newest; sums wrap modulo 2^32.
    const int32_t* oldestI = &firI[static_cast<size_t>(firPos)];
    const int32_t* oldestQ = &firQ[static_cast<size_t>(firPos)];
    uint32_t sumI = 0;
    uint32_t sumQ = 0;
    for (size_t k = 0; k < firLength; ++k) {
        auto coef = static_cast<uint32_t>(firCoef[k]);
        sumI += static_cast<uint32_t>(oldestI[k]) * coef;
        sumQ += static_cast<uint32_t>(oldestQ[k]) * coef;
    }
    auto i = static_cast<int32_t>(sumI);
    auto q = static_cast<int32_t>(sumQ);

    int16_t level = levelFigure(i, q);
    // The bin is filled before the clock advances, so the timing error below already counts this
    // output.
    levelBins[symbolClock >> 12] = level;
    // A higher level after the symbol instant than before it slows the clock: an error of 16 gives
    // 4096 - 64 = 4032.
    int32_t advance = addWrap32(static_cast<int32_t>(symbolStep), mulWrap32(-4, timingError()));
    int32_t clock = addWrap32(static_cast<int32_t>(symbolClock), advance);
    symbolClock = static_cast<uint16_t>(clock);
    if ((clock >> 16) > 0 && sink != nullptr) {
        sink->putSymbol(level, q, i);
    }
}

int16_t Demodulator::levelFigure(int32_t i, int32_t q) {
    int32_t highI = high16(i);
    int32_t highQ = high16(q);
    int32_t power = addWrap32(highI * highI, highQ * highQ);
    if (power <= 0) {
        return 30;
    }
    // One step per doubling of the power: 31 + floor(log2 power).
    return static_cast<int16_t>(30 + std::bit_width(static_cast<uint32_t>(power)));
}

int32_t Demodulator::timingError() const {
    // Level after the symbol instant (bins 0..7) minus level before it (bins 8..15).
    int32_t error = 0;
    for (size_t k = 0; k < levelBinCount / 2; ++k) {
        error += levelBins[k] - levelBins[k + levelBinCount / 2];
    }
    return error;
}

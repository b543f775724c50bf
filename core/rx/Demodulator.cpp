#include "rx/Demodulator.h"

#include <bit>
#include <cstddef>

#include "common/FixedPoint.h"
#include "common/SimdPaths.h"

using namespace fixedpoint;

namespace {

// Symmetric 64-tap low-pass matched filter; gain 32766 at zero frequency.
constexpr std::array<int32_t, Demodulator::firLength> matchedFilter = {
    -15,  -21,  -33,  -51,  -76,  -107, -144, -185, -230, -275, -316, -351, -375, -383, -369, -330,
    -261, -160, -25,  144,  345,  574,  826,  1093, 1367, 1638, 1896, 2130, 2331, 2490, 2600, 2656,
    2656, 2600, 2490, 2331, 2130, 1896, 1638, 1367, 1093, 826,  574,  345,  144,  -25,  -160, -261,
    -330, -369, -383, -375, -351, -316, -275, -230, -185, -144, -107, -76,  -51,  -33,  -21,  -15,
};

struct FilterOutput {
    int32_t i;
    int32_t q;
};

// The 64-tap dot products of both branches, wrapping modulo 2^32, in one pass so that their
// multiplications overlap. Always inlined, so that it is compiled for the instruction set of
// each caller.
[[gnu::always_inline]] inline FilterOutput filterLoop(const int32_t* valuesI,
                                                      const int32_t* valuesQ,
                                                      const int32_t* coefficients) {
    uint32_t sumI = 0;
    uint32_t sumQ = 0;
    for (size_t k = 0; k < Demodulator::firLength; ++k) {
        auto coefficient = static_cast<uint32_t>(coefficients[k]);
        sumI += static_cast<uint32_t>(valuesI[k]) * coefficient;
        sumQ += static_cast<uint32_t>(valuesQ[k]) * coefficient;
    }
    return {static_cast<int32_t>(sumI), static_cast<int32_t>(sumQ)};
}

#if TALLOWAVE_AVX2_AT_RUNTIME
// The same loop for AVX2, whose 32-bit vector multiply does eight taps at once.
[[gnu::target("avx2")]] FilterOutput filterLoopAvx2(const int32_t* valuesI, const int32_t* valuesQ,
                                                    const int32_t* coefficients) {
    return filterLoop(valuesI, valuesQ, coefficients);
}
#endif

// The loop for the processor the program runs on, checked once.
FilterOutput filterBoth(const int32_t* valuesI, const int32_t* valuesQ,
                        const int32_t* coefficients) {
#if TALLOWAVE_AVX2_AT_RUNTIME
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) {
        return filterLoopAvx2(valuesI, valuesQ, coefficients);
    }
#endif
    return filterLoop(valuesI, valuesQ, coefficients);
}

}  // namespace

const std::array<int32_t, Demodulator::firLength>& Demodulator::matchedFilterTaps() {
    return matchedFilter;
}

Demodulator::Demodulator(const SineTable& table, ModeProfile profile, int32_t sampleRate,
                         int32_t frequency, SymbolSink* sink, DemodulatorObserver* observer)
    : sineTable(table.data()),
      sink(sink),
      observer(observer),
      boxcarLength(profile.movingSumLength(sampleRate)),
      decimatedShift(static_cast<int16_t>(profile.decimatedShift())) {
    if (sampleRate > 0) {
        decimationStep = profile.decimationStep(sampleRate);
    }
    carrierStep = ModeProfile::carrierStep(frequency, sampleRate);
}

void Demodulator::processSample(int32_t sample) {
    MixerState state = loadMixerState();
    bool outputDue = mixSample(state, sample);
    storeMixerState(state);
    if (outputDue) {
        filterDecimated();
    }
}

void Demodulator::filterDecimated() {
    auto slot = static_cast<size_t>(firPos);
    firQ[slot] = firQ[slot + firLength] = sumQ2 >> decimatedShift;
    firI[slot] = firI[slot + firLength] = sumI2 >> decimatedShift;
    firPos = static_cast<int16_t>((firPos + 1) & (firLength - 1));

    // Coefficient 0 weighs the oldest value, coefficient 63 the newest; sums wrap modulo 2^32.
    auto oldest = static_cast<size_t>(firPos);
    auto [i, q] = filterBoth(&firI[oldest], &firQ[oldest], matchedFilter.data());
    outputI = i;
    outputQ = q;

    int16_t level = levelFigure(i, q);
    levelBins[clock >> 12] = level;
    int32_t advance =
        addWrap32(static_cast<int32_t>(ModeProfile::symbolClockStep), mulWrap32(-4, timingError()));
    int32_t advanced = addWrap32(static_cast<int32_t>(clock), advance);
    clock = static_cast<uint16_t>(advanced);
    if ((advanced >> 16) > 0 && sink != nullptr) {
        sink->putSymbol(level, q, i);
    }
    if (observer != nullptr) {
        observer->decimatedValue(*this);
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

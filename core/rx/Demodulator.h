#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/FixedPoint.h"
#include "common/ModeProfile.h"
#include "common/SineTable.h"
#include "decode/SymbolSink.h"
#include "rx/DemodulatorObserver.h"

// The receive front end: mixes each sample to baseband with a local oscillator, filters both
// branches with two cascaded moving sums, decimates to 16 values per symbol of its rate,
// runs a 64-tap matched filter and recovers the symbol timing with a clock steered by an
// early/late comparison of level figures. Once per symbol period it hands a symbol vector to
// its sink.
//
// All 32-bit sums and products wrap modulo 2^32; the moving sums stay exact because every value
// added is subtracted again later.
class Demodulator {
  public:
    static constexpr int boxcarSize = 32;     // capacity of the moving-sum histories
    static constexpr int firLength = 64;      // matched-filter taps and history length
    static constexpr int levelBinCount = 16;  // level figures per symbol period

    // Tuned to `frequency` (Hz) at `sampleRate` input samples per second for the symbol rate
    // of `profile` (the modulation does not matter here). Symbols go to sink and every
    // decimated value to observer; neither is owned, null means none. The table is not owned
    // and must outlive the demodulator.
    Demodulator(const SineTable& table, ModeProfile profile, int32_t sampleRate, int32_t frequency,
                SymbolSink* sink = nullptr, DemodulatorObserver* observer = nullptr);

    // Consumes one input sample (a 16-bit value widened to 32 bits); may deliver one symbol.
    void processSample(int32_t sample);
    // Consumes every sample that source(int32_t&) yields until it returns false, exactly as
    // processSample would, one at a time. The per-sample state stays in registers between
    // decimated outputs.
    template <class Source>
    void processStream(Source&& source);

    // Coarse log power of a filter output: 30 for no power, else 31 + floor(log2 E) with
    // E = (i >> 16)^2 + (q >> 16)^2, one step per doubling (about 3 dB).
    static int16_t levelFigure(int32_t i, int32_t q);
    // The matched filter's taps; tap 0 weighs the oldest history value, tap 63 the newest.
    static const std::array<int32_t, firLength>& matchedFilterTaps();

    // The matched-filter history value `age` places after the oldest, 0 = oldest, 63 = newest.
    int32_t historyI(int age) const { return firI[static_cast<size_t>(firPos + age)]; }
    int32_t historyQ(int age) const { return firQ[static_cast<size_t>(firPos + age)]; }
    // The whole history, oldest first.
    std::span<const int32_t, firLength> historyI() const {
        return std::span<const int32_t, firLength>(&firI[static_cast<size_t>(firPos)], firLength);
    }
    std::span<const int32_t, firLength> historyQ() const {
        return std::span<const int32_t, firLength>(&firQ[static_cast<size_t>(firPos)], firLength);
    }
    // The matched filter's output at the latest decimated value.
    int32_t filteredI() const { return outputI; }
    int32_t filteredQ() const { return outputQ; }
    uint16_t symbolClock() const { return clock; }           // position in the period, 65536 = one
    uint16_t carrierAdvance() const { return carrierStep; }  // oscillator phase per sample
    // Decimation phase per sample, 65536 = one decimated value.
    uint16_t decimationAdvance() const { return decimationStep; }
    int16_t movingSumLength() const { return boxcarLength; }  // samples

  private:
    const int32_t* sineTable;       // 256 entries, not owned
    SymbolSink* sink;               // not owned; null means no symbols are delivered
    DemodulatorObserver* observer;  // not owned; null means none
    uint16_t carrierPhase = 0;      // oscillator phase, 65536 = one turn
    uint16_t carrierStep = 0;       // carrierPhase advance per sample
    uint16_t decimationPhase = 0;   // a carry out of 16 bits makes one decimated output
    uint16_t decimationStep = 0;    // decimationPhase advance per sample
    uint16_t clock = 0;             // position in the symbol period, 65536 = one period
    int16_t boxcarPos = 0;          // history slot written by the next sample
    int16_t boxcarLength = 0;       // moving-sum length in samples, at most boxcarSize
    int16_t decimatedShift = 10;    // right shift of the second moving sum into the filter
    int16_t firPos = 0;             // slot of the oldest matched-filter value, 0..63
    // Decimated I and Q, each value stored twice (slot k and k + 64) so that the 64 values from
    // the oldest on always lie contiguously from firPos.
    std::array<int32_t, 2 * firLength> firI{};
    std::array<int32_t, 2 * firLength> firQ{};
    std::array<int32_t, boxcarSize> boxI1{};  // mixer I values (first moving sum)
    std::array<int32_t, boxcarSize> boxQ1{};  // mixer Q values (first moving sum)
    std::array<int32_t, boxcarSize> boxI2{};  // sumI1 values (second moving sum)
    std::array<int32_t, boxcarSize> boxQ2{};  // sumQ1 values (second moving sum)
    int32_t sumQ1 = 0;
    int32_t sumQ2 = 0;
    int32_t sumI1 = 0;
    int32_t sumI2 = 0;
    std::array<int32_t, levelBinCount> levelBins{};  // latest level per sixteenth of a period
    int32_t outputI = 0;  // matched-filter output at the latest decimated value
    int32_t outputQ = 0;

    // The fields that every sample changes, held in locals between decimated outputs.
    struct MixerState {
        uint16_t carrierPhase;
        uint16_t decimationPhase;
        int16_t boxcarPos;
        int16_t boxcarWrap;  // first slot not used: boxcarLength within 1..boxcarSize
        int32_t sumI1, sumI2, sumQ1, sumQ2;
    };

    MixerState loadMixerState() const {
        // A length of 0 or less makes each moving sum a copy of its input: slot 0 only.
        auto wrap = static_cast<int16_t>(std::clamp<int>(boxcarLength, 1, boxcarSize));
        return {carrierPhase, decimationPhase, boxcarPos, wrap, sumI1, sumI2, sumQ1, sumQ2};
    }
    void storeMixerState(const MixerState& state);
    // Mixes one sample into the moving sums; true when a decimated output is due.
    bool mixSample(MixerState& state, int32_t sample);

    void filterDecimated();
    int32_t timingError() const;
};

inline void Demodulator::storeMixerState(const MixerState& state) {
    carrierPhase = state.carrierPhase;
    decimationPhase = state.decimationPhase;
    boxcarPos = state.boxcarPos;
    sumI1 = state.sumI1;
    sumI2 = state.sumI2;
    sumQ1 = state.sumQ1;
    sumQ2 = state.sumQ2;
}

inline bool Demodulator::mixSample(MixerState& state, int32_t sample) {
    using namespace fixedpoint;
    state.carrierPhase = static_cast<uint16_t>(state.carrierPhase + carrierStep);
    unsigned index = static_cast<uint16_t>(state.carrierPhase + 128) >> 8;
    int32_t mixedI = high16(mulWrap32(sineTable[(index + 64) & 255], sample));
    int32_t mixedQ = high16(mulWrap32(sineTable[index], sample));

    // Moving sums: add the new value, drop the one it replaces in the history.
    auto slot = static_cast<size_t>(state.boxcarPos);
    state.sumI1 = addWrap32(state.sumI1, subWrap32(mixedI, boxI1[slot]));
    boxI1[slot] = mixedI;
    state.sumI2 = addWrap32(state.sumI2, subWrap32(state.sumI1, boxI2[slot]));
    boxI2[slot] = state.sumI1;
    state.sumQ1 = addWrap32(state.sumQ1, subWrap32(mixedQ, boxQ1[slot]));
    boxQ1[slot] = mixedQ;
    state.sumQ2 = addWrap32(state.sumQ2, subWrap32(state.sumQ1, boxQ2[slot]));
    boxQ2[slot] = state.sumQ1;
    // The histories hold boxcarSize values; a longer moving sum wraps at their end instead.
    int next = state.boxcarPos + 1;
    state.boxcarPos = static_cast<int16_t>(next >= state.boxcarWrap ? 0 : next);

    unsigned decimation = static_cast<unsigned>(state.decimationPhase) + decimationStep;
    state.decimationPhase = static_cast<uint16_t>(decimation);
    return decimation >= 0x10000u;
}

template <class Source>
void Demodulator::processStream(Source&& source) {
    MixerState state = loadMixerState();
    int32_t sample = 0;
    while (source(sample)) {
        if (mixSample(state, sample)) {
            storeMixerState(state);
            filterDecimated();
            state = loadMixerState();
        }
    }
    storeMixerState(state);
}

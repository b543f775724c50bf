#include "tools/python/ReceptionTrace.h"

#include <cmath>
#include <numbers>

ReceptionTrace::ReceptionTrace(ModeProfile mode, int16_t centreFrequency,
                               const AlphabetTables& tables)
    : chain(mode, centreFrequency, *this) {
    tables.applyTo(chain);
    chain.tap.decoder = this;
}

void ReceptionTrace::process(std::span<const int16_t> samples) {
    const Demodulator& demodulator = chain.demodulator;
    constexpr int newest = Demodulator::firLength - 1;
    for (int16_t sample : samples) {
        // Each decimated value moves the matched filter's history on by one slot.
        const int16_t slot = demodulator.firPos;
        ++consumed;
        chain.processSample(sample);
        if (demodulator.firPos != slot) {
            decimated.push_back(
                {consumed, demodulator.historyI(newest), demodulator.historyQ(newest),
                 demodulator.filteredI, demodulator.filteredQ,
                 Demodulator::levelFigure(demodulator.filteredI, demodulator.filteredQ),
                 demodulator.symbolClock});
        }
    }
}

void ReceptionTrace::finish() {
    chain.finish();
}

void ReceptionTrace::putSymbol(int16_t level, int32_t q, int32_t i) {
    BpskDecoder& decoder = chain.decoder();
    decoder.putSymbol(level, q, i);
    // The step from the previous vector: the argument of v conj(previous), v = i + j q.
    const double real = double(i) * previousI + double(q) * previousQ;
    const double imaginary = double(q) * previousI - double(i) * previousQ;
    const double degrees = std::atan2(imaginary, real) * 180.0 / std::numbers::pi;
    previousI = i;
    previousQ = q;
    // The decoder shifts each decided bit into bit 0 of its register; a bit that completes a
    // character is a 0, and the register it clears then reads 0 as well.
    const auto bit = static_cast<uint8_t>(decoder.shiftRegister & 1u);
    symbols.push_back({consumed, i, q, level, degrees, bit});
}

void ReceptionTrace::reset() {
    chain.decoder().reset();
}

void ReceptionTrace::putChar(int16_t index, int16_t) {
    characters.push_back({static_cast<uint8_t>(index & 0xFF), consumed});
}

void ReceptionTrace::showSymbol(int32_t, int32_t, int16_t) {}

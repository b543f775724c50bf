#include "tools/python/ReceptionTrace.h"

#include <cmath>
#include <numbers>

ReceptionTrace::ReceptionTrace(ModeProfile mode, int16_t centreFrequency,
                               const AlphabetTables& tables)
    : chain(mode, centreFrequency, *this, this) {
    tables.applyTo(chain);
}

void ReceptionTrace::process(std::span<const int16_t> samples) {
    for (int16_t sample : samples) {
        ++consumed;
        chain.processSample(sample);
    }
}

void ReceptionTrace::finish() {
    chain.finish();
}

void ReceptionTrace::decimatedValue(const Demodulator& demodulator) {
    constexpr int newest = Demodulator::firLength - 1;
    const int32_t i = demodulator.filteredI();
    const int32_t q = demodulator.filteredQ();
    decimated.push_back({consumed, demodulator.historyI(newest), demodulator.historyQ(newest), i, q,
                         Demodulator::levelFigure(i, q), demodulator.symbolClock()});
    if (symbolTaken) {
        // The decoder shifts each decided bit into bit 0 of its register; a bit that completes
        // a character is a 0, and the register it clears then reads 0 as well.
        symbols.back().bit = chain.decoder().framing().lastBit() ? 1 : 0;
        symbolTaken = false;
    }
}

void ReceptionTrace::putChar(int16_t index) {
    characters.push_back({static_cast<uint8_t>(index & 0xFF), consumed});
}

void ReceptionTrace::showSymbol(int32_t q, int32_t i) {
    // The step from the previous vector: the argument of v conj(previous), v = i + j q.
    const double real = double(i) * previousI + double(q) * previousQ;
    const double imaginary = double(q) * previousI - double(i) * previousQ;
    const double degrees = std::atan2(imaginary, real) * 180.0 / std::numbers::pi;
    previousI = i;
    previousQ = q;
    // The demodulator hands on the symbol with the level of the same filter output.
    symbols.push_back({consumed, i, q, Demodulator::levelFigure(i, q), degrees, 0});
    symbolTaken = true;
}

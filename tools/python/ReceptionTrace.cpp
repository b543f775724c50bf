#include "tools/python/ReceptionTrace.h"

#include <cmath>
#include <numbers>

ReceptionTrace::ReceptionTrace(ModeProfile mode, int16_t centreFrequency,
                               const AlphabetTables& tables)
    : chain(mode, centreFrequency, *this) {
    tables.applyTo(chain);
    chain.tap.decoder = this;
    chain.demodulator.trace = this;
}

void ReceptionTrace::process(std::span<const int16_t> samples) {
    auto next = samples.begin();
    chain.processStream([&](int32_t& sample) {
        if (next == samples.end()) {
            return false;
        }
        sample = *next++;
        ++consumed;
        return true;
    });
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

void ReceptionTrace::putDecimated(int32_t baseI, int32_t baseQ, int32_t i, int32_t q, int16_t level,
                                  uint16_t clock, bool) {
    decimated.push_back({consumed, baseI, baseQ, i, q, level, clock});
}

void ReceptionTrace::putChar(int16_t index, int16_t) {
    characters.push_back({static_cast<uint8_t>(index & 0xFF), consumed});
}

void ReceptionTrace::showSymbol(int32_t, int32_t, int16_t) {}

/*
 * Adds two quarter turns modulo 4 for a 0 bit, so phase 3 becomes 1.
 */
#include "tx/BpskEncoder.h"

SymbolEncoder::Symbol BpskEncoder::nextSymbol() {
    if (!bits.takeBit()) {
        current = static_cast<int16_t>((current + 2) & 3);
    }
    return {current, bits.empty()};
}

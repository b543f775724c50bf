/*
 * Accumulates the phase steps selected by the last five inverted bits.
 */
#include "tx/QpskEncoder.h"

SymbolEncoder::Symbol QpskEncoder::nextSymbol() {
    unsigned input = bits.takeBit() ? 0u : 1u;
    state = static_cast<uint8_t>(((state * 2u) + input) & 31u);
    unsigned step = code.outputs[state];
    if (reverse) {
        // Step 0 gives 4, which the mask below folds to 0.
        step = 4 - step;
    }
    current = static_cast<int16_t>((static_cast<unsigned>(current) + step) & 3u);
    return {current, bits.empty()};
}

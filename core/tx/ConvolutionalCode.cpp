/*
 * Tabulates the output for every state once, at construction.
 */
#include "tx/ConvolutionalCode.h"

#include <bit>

ConvolutionalCode::ConvolutionalCode() {
    for (unsigned state = 0; state < stateCount; ++state) {
        outputs[state] = output(state);
    }
}

uint16_t ConvolutionalCode::output(unsigned state) {
    // State 3 keeps one bit under 0x19 and two under 0x17, giving 2.
    unsigned first = std::popcount(state & 0x19u) & 1u;
    unsigned second = std::popcount(state & 0x17u) & 1u;
    return static_cast<uint16_t>((first << 1) | second);
}

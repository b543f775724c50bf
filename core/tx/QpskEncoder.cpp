#include "tx/QpskEncoder.h"

void QpskEncoder::clear() {
    encoderState = 0;
}

int16_t QpskEncoder::nextSymbol(uint16_t* done) {
    unsigned input = shiftOutBit() ? 0u : 1u;
    encoderState = static_cast<uint8_t>(((encoderState * 2u) + input) & 31u);
    unsigned step = convCode.outputs[encoderState];
    if (reverse != 0) {
        step = 4 - step;
    }
    phase = static_cast<int16_t>((static_cast<unsigned>(phase) + step) & 3u);
    *done = shiftRegister == 0 ? 1 : 0;
    return phase;
}

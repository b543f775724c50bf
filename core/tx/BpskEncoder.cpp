#include "tx/BpskEncoder.h"

void BpskEncoder::setCode(uint16_t index, uint16_t code) {
    if (index >= codeCount) {
        return;
    }
    // Left-align the code so that its first 1 bit stands in bit 15 (an empty code counts as the
    // single bit 1), then make room for the two 0 bits that open every character.
    uint16_t aligned = code == 0 ? uint16_t{0x8000} : code;
    while ((aligned & 0x8000) == 0) {
        aligned = static_cast<uint16_t>(aligned << 1);
    }
    codeTable[index] = static_cast<uint16_t>(aligned >> 2);
}

void BpskEncoder::loadChar(uint16_t index) {
    if (index >= codeCount) {
        return;
    }
    shiftRegister = codeTable[index];
}

void BpskEncoder::clear() {
    shiftRegister = 0;
}

bool BpskEncoder::shiftOutBit() {
    bool bit = (shiftRegister & 0x8000) != 0;
    shiftRegister = static_cast<uint16_t>(shiftRegister << 1);
    return bit;
}

int16_t BpskEncoder::nextSymbol(uint16_t* done) {
    if (!shiftOutBit()) {
        phase = static_cast<int16_t>((phase + 2) & 3);
    }
    *done = shiftRegister == 0 ? 1 : 0;
    return phase;
}

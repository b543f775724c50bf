#include "decode/BpskDecoder.h"

#include "common/FixedPoint.h"

void BpskDecoder::setCode(int16_t index, uint16_t code) {
    unsigned key = code >> 1;
    if (key < keyCount) {
        decodeTable[key] = index;
    }
}

void BpskDecoder::putSymbol(int16_t, int32_t q, int32_t i) {
    using namespace fixedpoint;
    if (sink != nullptr) {
        sink->showSymbol(q, i, tag);
    }
    int32_t scaledQ = high16(q);
    int32_t scaledI = high16(i);
    int32_t dot = addWrap32(mulWrap32(scaledI, prevI), mulWrap32(scaledQ, prevQ));
    frameBit(dot > 0);
    prevI = scaledI;
    prevQ = scaledQ;
}

void BpskDecoder::reset() {
    prevI = 0;
    prevQ = 0;
    shiftRegister = 0;
}

void BpskDecoder::frameBit(bool bit) {
    shiftRegister = static_cast<uint16_t>((shiftRegister << 1) | (bit ? 1u : 0u));
    constexpr unsigned endOfCharacter = 0b100;  // the code's last 1 bit, then two 0 bits
    if ((shiftRegister & 7u) != endOfCharacter) {
        return;
    }
    unsigned key = shiftRegister >> 3;
    if (key < keyCount && sink != nullptr) {
        sink->putChar(decodeTable[key], tag);
    }
    shiftRegister = 0;
}

/*
 * Turns symbol vectors into characters: the sign of each one's dot product with its predecessor
 * gives the bit passed to the framer.
 */
#include "decode/BpskDecoder.h"

#include "common/FixedPoint.h"

void BpskDecoder::putSymbol(int16_t, int32_t q, int32_t i) {
    using namespace fixedpoint;
    if (sink != nullptr) {
        sink->showSymbol(q, i);
    }
    int32_t scaledQ = high16(q);
    int32_t scaledI = high16(i);
    int32_t dot = addWrap32(mulWrap32(scaledI, prevI), mulWrap32(scaledQ, prevQ));
    // A zero dot counts as a reversal, so the first symbol after reset() gives 0.
    std::optional<int16_t> character = framer.frameBit(dot > 0);
    if (character && sink != nullptr) {
        sink->putChar(*character);
    }
    prevI = scaledI;
    prevQ = scaledQ;
}

void BpskDecoder::reset() {
    prevI = 0;
    prevQ = 0;
    framer.clear();
}

/*
 * Passes characters on as raw bytes and keeps only the latest symbol vector.
 */
#include "decode/TextSink.h"

void TextSink::putChar(int16_t index, int16_t) {
    std::putc(static_cast<unsigned char>(index & 0xFF), out);
}

void TextSink::showSymbol(int32_t q, int32_t i, int16_t) {
    lastI = i;
    lastQ = q;
}

/*
 * Gathers decoded characters in a string and ignores symbol vectors.
 */
#include "tools/sweep/TextCollector.h"

void TextCollector::putChar(int16_t index, int16_t) {
    text.push_back(static_cast<char>(index & 0xFF));
}

void TextCollector::showSymbol(int32_t, int32_t, int16_t) {}

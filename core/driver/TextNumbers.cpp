/*
 * Reads a code written in binary digits in one pass: white space, sign, digits, then the negation.
 */
#include "driver/TextNumbers.h"

namespace textnumbers {

namespace {

bool isCWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

uint16_t parseBase2Code(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isCWhiteSpace(text[pos])) {
        ++pos;
    }
    bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    uint64_t value = 0;
    for (; pos < text.size() && (text[pos] == '0' || text[pos] == '1'); ++pos) {
        value = (value << 1) | static_cast<uint64_t>(text[pos] - '0');
        // Checked after each digit, so value stays below 2^33 and the shift loses nothing.
        if (value > 0xFFFFFFFFu) {
            return 0xFFFF;  // 0xFFFFFFFF whatever the sign, of which the low 16 bits
        }
    }
    auto result = static_cast<uint32_t>(value);
    // "-101" gives 5, negated to 0xFFFFFFFB, returned as 0xFFFB; no digits give 0.
    return static_cast<uint16_t>(negative ? 0u - result : result);
}

}  // namespace textnumbers

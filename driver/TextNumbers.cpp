/*
 * Parses a base-2 code within the bounds of its string_view, so the text needs no terminating
 * zero.
 */
#include "driver/TextNumbers.h"

namespace textnumbers {

namespace {

bool isCWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Consumes an optional sign; returns true for a minus.
bool takeSign(std::string_view text, size_t& pos) {
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        return text[pos++] == '-';
    }
    return false;
}

}  // namespace

uint16_t parseBase2Code(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isCWhiteSpace(text[pos])) {
        ++pos;
    }
    bool negative = takeSign(text, pos);
    uint64_t value = 0;
    bool overflow = false;
    // Stops at the first other character: "102" gives 2, and text without digits gives 0.
    for (; pos < text.size() && (text[pos] == '0' || text[pos] == '1'); ++pos) {
        value = (value << 1) | static_cast<uint64_t>(text[pos] - '0');
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            // Keeping 32 bits leaves room for the next shift in 64; the flag remembers the lost
            // bits.
            value &= 0xFFFFFFFFu;
        }
    }
    uint32_t result = static_cast<uint32_t>(value);
    if (overflow) {
        result = 0xFFFFFFFFu;
    } else if (negative) {
        // For example, "-10" becomes 0xFFFFFFFE here and 0xFFFE on return.
        result = 0u - result;
    }
    return static_cast<uint16_t>(result);
}

}  // namespace textnumbers

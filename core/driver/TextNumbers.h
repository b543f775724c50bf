#pragma once

#include <cstdint>
#include <string_view>

// Conversions of the numbers in the text files and on the command line.
namespace textnumbers {

// Decimal: blanks and tabs skipped, an optional sign, digits up to the first other character
// (none give 0); the value is kept modulo 65536 as a signed 16-bit integer, never saturated.
// Converts the text from `text` up to `end`; returns where the conversion stopped.
inline const char* parseDecimal16(const char* text, const char* end, int16_t& value) {
    const char* p = text;
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p++ == '-';
    }
    // Unsigned arithmetic wraps modulo 2^32, a multiple of 65536, so the low 16 bits are exact.
    uint32_t magnitude = 0;
    for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        magnitude = magnitude * 10u + static_cast<uint32_t>(*p - '0');
    }
    uint32_t bits = negative ? 0u - magnitude : magnitude;
    value = static_cast<int16_t>(static_cast<uint16_t>(bits));
    return p;
}

inline int16_t parseDecimal16(std::string_view text) {
    int16_t value = 0;
    parseDecimal16(text.data(), text.data() + text.size(), value);
    return value;
}

// Base 2, as the standard string-to-unsigned-long conversion with a 32-bit unsigned long: white
// space skipped, an optional sign, the digits 0 and 1; a value beyond 32 bits gives 0xFFFFFFFF
// whatever the sign, otherwise a minus negates modulo 2^32. Returns the low 16 bits.
uint16_t parseBase2Code(std::string_view text);

}  // namespace textnumbers

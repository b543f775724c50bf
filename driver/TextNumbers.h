#pragma once

#include <cstdint>
#include <string_view>

// Conversions of the numbers in the text files and on the command line.
namespace textnumbers {

// Decimal: blanks and tabs skipped, an optional sign, digits up to the first other character
// (none give 0); the value is kept modulo 65536 as a signed 16-bit integer, never saturated.
int16_t parseDecimal16(std::string_view text);

// Base 2, as the standard string-to-unsigned-long conversion with a 32-bit unsigned long: white
// space skipped, an optional sign, the digits 0 and 1; a value beyond 32 bits gives 0xFFFFFFFF
// whatever the sign, otherwise a minus negates modulo 2^32. Returns the low 16 bits.
uint16_t parseBase2Code(std::string_view text);

}  // namespace textnumbers

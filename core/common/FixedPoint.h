#pragma once

#include <cstdint>

// Integer helpers for the signal paths.
//
// The algorithms rely on two's-complement wrap-around of 16- and 32-bit values. Signed overflow
// is undefined in C++, so every wrapping sum or product is formed in the unsigned type of the
// same width and converted back; unsigned-to-signed conversion is modular since C++20. Right
// shifts of signed values are arithmetic (rounding toward minus infinity), also since C++20.
namespace fixedpoint {

// a + b modulo 2^32, as a signed value.
constexpr int32_t addWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a - b modulo 2^32, as a signed value.
constexpr int32_t subWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The low 32 bits of a * b, as a signed value.
constexpr int32_t mulWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Bits 16..31 of a 32-bit value as a signed 16-bit value: floor(v / 65536).
constexpr int16_t high16(int32_t v) {
    return static_cast<int16_t>(v >> 16);
}

// A value kept modulo 65536 as a signed 16-bit integer.
constexpr int16_t wrap16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Truncation toward zero into a 64-bit integer, the one float-to-integer conversion of the
// program; callers keep the low bits they need. Values beyond the 64-bit range (which the
// setters cannot produce from 32-bit arguments) give 0 instead of undefined behaviour.
inline int64_t truncToInt64(double v) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(v > -limit && v < limit)) {
        return 0;
    }
    return static_cast<int64_t>(v);
}

}  // namespace fixedpoint

#pragma once

#include <array>
#include <cstdint>

// The rate-1/2, constraint-length-5 code with the generator polynomials 0x19 and 0x17. Indexed by
// a 5-bit state (newest input bit in bit 0), each entry is a phase step of 0..3 quarter turns.
class ConvolutionalCode {
  public:
    static constexpr int stateCount = 32;

    ConvolutionalCode();

    // Bit 1: parity of state & 0x19; bit 0: parity of state & 0x17.
    static uint16_t output(unsigned state);

    std::array<uint16_t, stateCount> outputs;  // phase step per state, 0..3
};

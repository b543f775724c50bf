#pragma once

#include <array>
#include <cstdint>

#include "tx/SymbolEncoder.h"

// BPSK: each bit is one symbol; a 0 bit reverses the carrier, a 1 bit keeps it. Every character
// goes out as two 0 bits followed by its code; an empty register sends 0 bits (the idle signal).
class BpskEncoder : public SymbolEncoder {
  public:
    static constexpr int codeCount = 256;

    BpskEncoder() = default;
    virtual ~BpskEncoder() = default;

    void setCode(uint16_t index, uint16_t code) override;
    void loadChar(uint16_t index) override;
    void clear() override;
    int16_t nextSymbol(uint16_t* done) override;

    // Per index: 0 0, then the code from its first 1 bit (bit 13) on; 0 means no code set.
    std::array<uint16_t, codeCount> codeTable{};
    uint16_t shiftRegister = 0;  // bits still to send, next bit in bit 15
    int16_t phase = 0;           // absolute phase after the last symbol, 0..3 quarter turns

  protected:
    // Takes the next data bit (bit 15) out of the shift register.
    bool shiftOutBit();
};

#pragma once

#include <cstdint>

#include "tx/SymbolEncoder.h"
#include "tx/VaricodeRegister.h"

// BPSK: each bit is one symbol; a 0 bit reverses the carrier, a 1 bit keeps it. Every character
// goes out as two 0 bits followed by its code; an empty register sends 0 bits (the idle signal).
class BpskEncoder final : public SymbolEncoder {
  public:
    void setCode(uint16_t index, uint16_t code) override { bits.setCode(index, code); }
    void setCodes(const VaricodeRegister::CodeTable& codes) override { bits.setCodes(codes); }
    void loadChar(uint16_t index) override { bits.load(index); }
    void clear() override { bits.clear(); }
    Symbol nextSymbol() override;

    const VaricodeRegister& characters() const { return bits; }
    int16_t phase() const { return current; }  // after the last symbol, 0..3 quarter turns

  private:
    VaricodeRegister bits;
    int16_t current = 0;
};

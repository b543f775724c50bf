#pragma once

#include <cstdint>

// Turns characters into phase symbols, one symbol per call.
//
// Call order: every setCode first; then, per character, one loadChar followed by nextSymbol
// until the done flag is 1. nextSymbol on an empty register sends the idle symbol.
class SymbolEncoder {
  public:
    // Binds a Varicode code (right-aligned, first bit sent highest) to a character index.
    virtual void setCode(uint16_t index, uint16_t code) = 0;
    // Loads the code of a character index (0..255) into the shift register.
    virtual void loadChar(uint16_t index) = 0;
    virtual void clear() = 0;
    // Returns the new absolute phase, 0..3 quarter turns; *done is 1 on a character's last symbol.
    virtual int16_t nextSymbol(uint16_t* done) = 0;

  protected:
    // Encoders are destroyed through BpskEncoder, which declares the virtual destructor.
    ~SymbolEncoder() = default;
};

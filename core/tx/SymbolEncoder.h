#pragma once

#include <cstdint>

#include "tx/VaricodeRegister.h"

// Turns characters into phase symbols, one symbol per call.
//
// Call order: the codes first; then, per character, one loadChar followed by nextSymbol until
// a symbol ends the character. nextSymbol on an empty register sends the idle symbol.
class SymbolEncoder {
  public:
    struct Symbol {
        int16_t phase;       // the new absolute phase, 0..3 quarter turns
        bool endsCharacter;  // the last symbol of a character (or an idle symbol)
    };

    virtual ~SymbolEncoder() = default;

    // Binds a Varicode code (right-aligned, first bit sent highest) to a character index.
    virtual void setCode(uint16_t index, uint16_t code) = 0;
    virtual void setCodes(const VaricodeRegister::CodeTable& codes) = 0;
    // Loads the code of a character index (0..255) into the shift register.
    virtual void loadChar(uint16_t index) = 0;
    virtual void clear() = 0;
    virtual Symbol nextSymbol() = 0;
};

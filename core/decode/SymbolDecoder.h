#pragma once

#include <cstdint>
#include <vector>

#include "decode/SymbolSink.h"
#include "decode/VaricodeFramer.h"

// A symbol sink that decides bits from the symbol vectors and frames them into characters.
class SymbolDecoder : public SymbolSink {
  public:
    virtual ~SymbolDecoder() = default;

    // Binds the character index to the key of code (code >> 1); keys of 2047 or more are ignored.
    virtual void setCode(int16_t index, uint16_t code) = 0;
    virtual void setKeys(const VaricodeFramer::KeyTable& keys) = 0;
    // Decides whatever bits the decoder still holds at the end of the input.
    virtual void flush() = 0;
    // The character framing: the key table and the bits decided since the last character.
    virtual const VaricodeFramer& framing() const = 0;

    struct Tentative {
        int16_t index;  // character index from the decoder's table
        int depth;      // symbols since the last of its bits arrived
    };
    // The characters that the bits still held back would complete if the input ended now, as
    // flush() would deliver them; changes nothing, and what the decoder decides later may
    // differ.
    virtual std::vector<Tentative> tentative() const { return {}; }
};

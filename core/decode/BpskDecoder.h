#pragma once

#include <array>
#include <cstdint>

#include "decode/CharSink.h"
#include "decode/SymbolSink.h"

// Differential BPSK detection and Varicode character framing.
//
// An unchanged phase from one symbol to the next gives the bit 1, a reversal the bit 0. A
// character ends with its code's last 1 bit followed by two 0 bits; the code without its final
// 1 bit (the key) selects the character in decodeTable.
class BpskDecoder : public SymbolSink {
  public:
    static constexpr int keyCount = 2047;

    BpskDecoder() = default;
    virtual ~BpskDecoder() = default;

    // Binds the character index to the key of code (code >> 1); keys of 2047 or more are ignored.
    void setCode(int16_t index, uint16_t code);
    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;
    // Decides whatever bits the decoder still holds at the end of the input; BPSK holds none.
    virtual void flush() {}

    int16_t tag = 0;                              // passed on with every CharSink call
    uint16_t shiftRegister = 0;                   // decided bits, newest in bit 0
    int32_t prevI = 0;                            // scaled i of the previous symbol
    int32_t prevQ = 0;                            // scaled q of the previous symbol
    std::array<int16_t, keyCount> decodeTable{};  // character index per code key
    CharSink* sink = nullptr;                     // not owned; null means no output

  protected:
    // Shifts one decided bit into the register and delivers a character that it completes.
    void frameBit(bool bit);
};

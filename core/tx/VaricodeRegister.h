#pragma once

#include <array>
#include <cstdint>

// The transmit side of the Varicode: a code per character index and the shift register that
// sends the bits of one character, first bit in bit 15.
class VaricodeRegister {
  public:
    static constexpr int codeCount = 256;
    // Per index: 0 0, then the code from its first 1 bit (bit 13) on; 0 means no code set.
    using CodeTable = std::array<uint16_t, codeCount>;

    // Binds a Varicode code (right-aligned, first bit sent highest) to a character index; an
    // index of codeCount or more is ignored.
    void setCode(uint16_t index, uint16_t code);
    void setCodes(const CodeTable& codes) { table = codes; }
    // Loads the stored code of a character index into the register; out of range: unchanged.
    void load(uint16_t index) {
        if (index < codeCount) {
            bits = table[index];
        }
    }
    void clear() { bits = 0; }
    // Takes the next data bit (bit 15) out of the register.
    bool takeBit() {
        bool bit = (bits & 0x8000) != 0;
        bits = static_cast<uint16_t>(bits << 1);
        return bit;
    }
    bool empty() const { return bits == 0; }

    const CodeTable& codes() const { return table; }
    uint16_t pending() const { return bits; }  // bits still to send, next bit in bit 15

  private:
    CodeTable table{};
    uint16_t bits = 0;
};

#include "tx/VaricodeRegister.h"

void VaricodeRegister::setCode(uint16_t index, uint16_t code) {
    if (index >= codeCount) {
        return;
    }
    // Left-align the code so that its first 1 bit stands in bit 15 (an empty code counts as the
    // single bit 1), then make room for the two 0 bits that open every character.
    uint16_t aligned = code == 0 ? uint16_t{0x8000} : code;
    while ((aligned & 0x8000) == 0) {
        aligned = static_cast<uint16_t>(aligned << 1);
    }
    table[index] = static_cast<uint16_t>(aligned >> 2);
}

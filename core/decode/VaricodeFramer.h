#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The receive side of the Varicode: frames decided bits into characters. A character ends with
// its code's last 1 bit followed by two 0 bits; the code without its final 1 bit (the key)
// selects the character index in the key table.
class VaricodeFramer {
  public:
    static constexpr int keyCount = 2047;
    using KeyTable = std::array<int16_t, keyCount>;  // character index per code key

    // Binds the character index to the key of code (code >> 1); keys of 2047 or more are ignored.
    void setCode(int16_t index, uint16_t code) {
        unsigned key = code >> 1;
        if (key < keyCount) {
            table[key] = index;
        }
    }
    void setKeys(const KeyTable& keys) { table = keys; }

    // Shifts one decided bit into the register; the character index when it completes one.
    std::optional<int16_t> frameBit(bool bit) {
        bits = static_cast<uint16_t>((bits << 1) | (bit ? 1u : 0u));
        constexpr unsigned endOfCharacter = 0b100;  // the code's last 1 bit, then two 0 bits
        if ((bits & 7u) != endOfCharacter) {
            return std::nullopt;
        }
        unsigned key = bits >> 3;
        bits = 0;
        if (key >= keyCount) {
            return std::nullopt;
        }
        return table[key];
    }
    void clear() { bits = 0; }

    const KeyTable& keys() const { return table; }
    uint16_t pending() const { return bits; }  // decided bits, newest in bit 0
    // The bit decided last; 0 also right after a character, whose closing 0 bit cleared it.
    bool lastBit() const { return (bits & 1u) != 0; }

  private:
    KeyTable table{};
    uint16_t bits = 0;
};

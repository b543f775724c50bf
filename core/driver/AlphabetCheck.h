#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tells which characters of an alphabet file cannot be received as they are sent: the codes of
// the characters 0 to 255 (the ones the encoders keep), as the file gives them, are checked
// against what the encoder sends (the leading 14 bits from the first 1 bit, then two 0 bits)
// and what the receiver can tell apart (a code ends where two 0 bits follow a 1 bit, and its
// key must lie in the decoder's table).
class AlphabetCheck {
  public:
    static constexpr int characters = 256;     // indices the encoders keep
    static constexpr int sentBits = 14;        // leading bits of a code the encoder keeps
    static constexpr unsigned maxCode = 4093;  // the largest code whose key the decoder holds

    // The code of a character, read from physical line `line` of the file (counting from 1).
    // Indices of 256 and more are ignored.
    void add(uint64_t index, uint16_t code, uint64_t line);
    // The file's physical line count, to name the lines of the characters it does not reach.
    void end(uint64_t lines) { lastLine = lines; }

    // One text per problem, in file order, each naming the file, the line and the character.
    std::vector<std::string> problems(std::string_view fileName) const;

  private:
    struct Entry {
        uint16_t code = 0;  // as handed to setCode
        uint64_t line = 0;  // 0: the file has no line for the character
    };
    std::string problemOf(int index, std::string_view fileName) const;

    std::array<Entry, characters> entries{};
    uint64_t lastLine = 0;
};

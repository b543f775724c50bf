#pragma once

#include <cstdint>
#include <cstdio>

class SymbolEncoder;
class BpskDecoder;

// Reads the alphabet file: a heading line, then one base-2 Varicode code per line for the
// character indices 0, 1, 2 ... in order. Every line piece counts, empty and malformed ones too.
class AlphabetLoader {
  public:
    static constexpr const char* defaultPath = "alphabet.txt";

    // Messages go to `messages`; `path` is relative to the working directory.
    explicit AlphabetLoader(std::FILE* messages = stdout, const char* path = defaultPath)
        : out(messages), fileName(path) {}

    // Hand every code to the target's setCode. False, after a message, when the file cannot be
    // opened; the target then keeps its empty table.
    bool load(SymbolEncoder& encoder) const;
    bool load(BpskDecoder& decoder) const;

  private:
    template <class SetCode>
    bool forEachCode(SetCode setCode) const;

    std::FILE* out;
    const char* fileName;
};

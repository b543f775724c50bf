#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

class SymbolEncoder;
class SymbolDecoder;

// Reads the alphabet file: a heading line, then one base-2 Varicode code per line for the
// character indices 0, 1, 2 ... in order. Every line piece counts, empty and malformed ones too.
class AlphabetLoader {
  public:
    static constexpr const char* defaultPath = "alphabet.txt";

    // The file a run reads: alphabet.txt in the working directory if it opens, otherwise the
    // alphabet installed beside the running executable (<folder of the executable>/../share/
    // tallowave/alphabet.txt) if that opens, otherwise alphabet.txt
    // (whose failure to open the loader then reports).
    static std::string locate();
    // <folder of the executable>/../share/tallowave/alphabet.txt; empty when the executable's
    // own path cannot be read.
    static std::string installedPath();

    // Messages go to `messages` (none if null); a relative `path` is taken from the working
    // directory.
    explicit AlphabetLoader(std::FILE* messages = stdout, std::string path = locate())
        : out(messages), fileName(std::move(path)) {}

    // Also report, on `stream` after "program: ", each character 0 to 255 whose code cannot
    // be received as sent. Returns the loader.
    AlphabetLoader& warnOn(std::FILE* stream, std::string program);

    // Hand every code to the encoder's setCode. False, after a message, when the file cannot be
    // opened; the encoder then keeps its empty table.
    bool load(SymbolEncoder& encoder) const;
    // Hand the codes of the characters 0 to 255 to the decoder's setCode, except those that
    // reach it as 0, which would take the key of the code 1. False as above.
    bool load(SymbolDecoder& decoder) const;

    const std::string& path() const { return fileName; }

  private:
    template <class SetCode>
    bool forEachCode(SetCode setCode) const;

    std::FILE* out;
    std::string fileName;
    std::FILE* warnings = nullptr;  // null: no warnings
    std::string programName;
};

#pragma once

#include <cstdio>
#include <string>

#include "decode/BpskDecoder.h"
#include "driver/ReceptionChain.h"
#include "driver/Transmitter.h"
#include "tx/BpskEncoder.h"

// The alphabet file read once and kept as the encoder's and the decoder's code tables, so that
// each of many in-memory transmissions and receptions gets its tables by copying instead of
// reading the file again. Safe to share between threads once constructed.
class AlphabetTables {
  public:
    // Throws std::runtime_error when the file cannot be read, naming where it was looked for and
    // `option`, the way to name another. Warnings about codes that cannot be received as sent go
    // to `warnings` (none if null) after `program`'s name.
    explicit AlphabetTables(const std::string& path, const std::string& program = "tallowave",
                            const std::string& option = "--alphabet", std::FILE* warnings = stderr);

    void applyTo(Transmitter& transmitter) const;
    void applyTo(ReceptionChain& chain) const;

  private:
    BpskEncoder encoder;  // holds the transmit codes of every character index
    BpskDecoder decoder;  // holds the character index of every received code
};

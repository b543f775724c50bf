#pragma once

#include <cstdint>
#include <vector>

#include "common/ModulationMode.h"
#include "decode/CharSink.h"

class SymbolDecoder;

// Deterministic inputs shared by the benchmarks: the waveform of a fixed English paragraph,
// transmitted in-process with the repository's alphabet file, and what the receive chain makes
// of it.
namespace benchsignal {

// A symbol vector as the demodulator hands it on.
struct Symbol {
    int16_t level;
    int32_t q;
    int32_t i;
};

// Counts what a decoder delivers, so that nothing it computes can be optimised away.
class CountingCharSink : public CharSink {
  public:
    void putChar(int16_t index) override { characters += index; }
    void showSymbol(int32_t q, int32_t i) override { symbols += q ^ i; }

    int64_t characters = 0;
    int64_t symbols = 0;
};

// The samples of the paragraph's frame in the given mode, centred on 1000 Hz.
const std::vector<int16_t>& waveform(ModulationMode mode);
// The symbol vectors the demodulator delivers for waveform(mode).
const std::vector<Symbol>& symbols(ModulationMode mode);
// The waveform as a waveform text file: one "%d\n" line per sample.
const std::vector<char>& waveformText(ModulationMode mode);
// Loads the repository's alphabet file into the decoder.
void loadAlphabet(SymbolDecoder& decoder);

}  // namespace benchsignal

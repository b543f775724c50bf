#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "common/ModeProfile.h"
#include "driver/WaveformReader.h"

// Reads the waveform text format block by block, exactly as tallowave's receiver reads it: one
// sample per line piece of at most 127 characters; blanks and tabs skipped, an optional sign and
// decimal digits taken, the rest of the line ignored; the value kept modulo 65536, and 0 for a
// line without a number. A last line without a newline still counts.
class TextSampleReader {
  public:
    static constexpr int sampleRate = ModeProfile::sampleRate;  // of every waveform text file

    // `stream` is not owned and is read from its current position; `name` names it in errors.
    explicit TextSampleReader(std::FILE* stream, std::string name = "the input");

    // Fills `block` from the start and returns how many samples were stored; fewer than
    // block.size() only at the end of the input, 0 once it is exhausted. Throws on a read error.
    size_t read(std::span<int16_t> block);

  private:
    std::FILE* stream;
    std::string name;
    WaveformReader lines;
};

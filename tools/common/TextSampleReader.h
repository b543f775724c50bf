#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

// Reads the waveform text format block by block: one sample per line. A line is read as the
// main program reads it: blanks and tabs are skipped, then an optional sign and decimal digits
// are taken and the rest of the line is ignored. The value is kept modulo 65536 as a signed
// 16-bit sample, and a line without a number gives 0. A last line without a newline still
// counts; an empty file has no samples.
class TextSampleReader {
  public:
    static constexpr int sampleRate = 11025;  // samples per second of every waveform text file

    explicit TextSampleReader(std::FILE* stream);  // not owned; read from its current position

    // Fills `block` from the start and returns how many samples were stored; fewer than
    // block.size() only at the end of the input, 0 once it is exhausted.
    size_t read(std::span<int16_t> block);

  private:
    enum class LineState { Leading, AfterSign, Digits, Ignored };

    bool refill();
    void resetLine();
    int16_t lineValue() const;
    void consume(char c);

    std::FILE* stream;
    std::vector<char> buffer;
    size_t bufferPosition = 0;
    size_t bufferEnd = 0;
    LineState state = LineState::Leading;
    bool negative = false;
    bool lineStarted = false;
    uint32_t magnitude = 0;  // digits so far, modulo 65536
};

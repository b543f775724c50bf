#pragma once

#include <cstdio>
#include <string>

#include "band/TextFragment.h"

// Writes decoded lines for people (time in the recording, frequency, mode, optionally the SNR
// estimate, then the text) or for programs (JSON Lines), one flushed line at a time. On a
// terminal, control characters show in caret notation and bytes 128-159 as \x escapes.
class FragmentPrinter {
  public:
    enum class Format { Lines, Verbose, Json };

    FragmentPrinter(std::FILE* output, Format format, bool terminal);

    // Throws std::runtime_error when the output cannot be written.
    void print(const TextFragment& fragment);

    static std::string clock(int64_t sample);           // HH:MM:SS of an input position
    static std::string shown(const std::string& text);  // safe for a terminal
    static std::string json(const std::string& text);   // a JSON string literal

  private:
    std::FILE* output;
    Format format;
    bool terminal;
};

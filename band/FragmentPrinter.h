#pragma once

#include <cstdio>
#include <string>

#include "band/TextFragment.h"

// Writes decoded lines for people (time in the recording, frequency, mode, optionally the SNR
// estimate, then the text) or for programs (JSON Lines), one flushed line at a time. On a
// terminal, control characters show in caret notation and bytes 128-159 as \x escapes. Numbers
// are written the same whatever the locale; JSON holds null for an SNR that is not known.
//
// Live, lines may come partial (the line so far of a signal, whenever it grows or changes):
// in JSON each is a record with "partial":true and its signal's number, and every final record
// holds its signal's number too; for people on a terminal the latest partial line is drawn in
// place below the final ones, and elsewhere partial lines are left out.
class FragmentPrinter {
  public:
    enum class Format { Lines, Verbose, Json };

    FragmentPrinter(std::FILE* output, Format format, bool terminal, bool live = false);

    // Throws std::runtime_error when the output cannot be written.
    void print(const TextFragment& fragment);
    // Erases the partial line drawn in place, if any (at the end of the output).
    void clearPartial();

    static std::string clock(int64_t sample);           // HH:MM:SS of an input position
    static std::string shown(const std::string& text);  // safe for a terminal
    static std::string json(const std::string& text);   // a JSON string literal
    // A number with a fixed count of decimals, as in the C locale.
    static std::string fixed(double value, int decimals);

  private:
    std::string record(const TextFragment& fragment) const;
    std::string line(const TextFragment& fragment) const;
    void write(const std::string& text);

    std::FILE* output;
    Format format;
    bool terminal;
    bool live;
    TextFragment drawn;  // the partial line drawn in place, if its text is not empty
};

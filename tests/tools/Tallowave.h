#pragma once

#include <string>

#include "ScratchDirectory.h"

// Runs the real tallowave executable in a scratch directory holding the repository's alphabet.
class Tallowave {
  public:
    // The command-line letters after -x or -r that choose each mode.
    static constexpr const char* bpsk = "";
    static constexpr const char* qpsk = "Q";
    static constexpr const char* qpskReverse = "QR";

    explicit Tallowave(const ScratchDirectory& directory);  // copies alphabet.txt into it

    // Transmits `phrase` at 1000 Hz into the waveform file `name`; false if tallowave failed.
    bool transmit(const std::string& mode, const std::string& phrase,
                  const std::string& name) const;
    // Receives the waveform file `name` at 1000 Hz and returns the decoded phrase: the output
    // without its three summary lines, the one character the start of a signal produces and
    // the closing "Reception complete" line. Returns a description of the output when it does
    // not have that shape.
    std::string receive(const std::string& mode, const std::string& name) const;

  private:
    const ScratchDirectory& directory;
};

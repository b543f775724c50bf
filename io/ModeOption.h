#pragma once

#include <CLI/CLI.hpp>

// The mode option of the companion programs on the command line: the names ModeProfile::parse
// takes.
class ModeOption {
  public:
    // Refuses a text that names no mode: "PSK31 is not a mode (BPSK31, QPSK63R, ...)".
    static CLI::Validator validator();
};

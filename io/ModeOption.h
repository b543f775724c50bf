#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "common/ModeProfile.h"

// The mode options of the companion programs: every name ModeProfile knows (BPSK63, Q125R,
// ...) and tallowave's own letters B, Q and QR for the 31.25-baud modes, without regard to case.
class ModeOption {
  public:
    static std::optional<ModeProfile> parse(const std::string& text);
    // Refuses a text that names no mode: "PSK31 is not a mode (BPSK31, QPSK63R, ...)".
    static CLI::Validator validator();
    // The help text's list of the names.
    static constexpr const char* names =
        "BPSK31, BPSK63, BPSK125, QPSK31, QPSK63, QPSK125, an R after a QPSK mode for reverse "
        "QPSK (QPSK63R), short forms B63, Q125R, or B, Q, QR for 31.25 baud";
};

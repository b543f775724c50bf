#pragma once

#include <cstdint>
#include <string>

#include "common/ModeProfile.h"

// One line (or the last, unfinished piece of a line) of the text of one signal.
struct TextFragment {
    int64_t start = 0;       // input sample at which its first character ended
    int64_t end = 0;         // input sample at which its last character ended
    double frequency = 0.0;  // Hz, the carrier as tracked when the fragment ended
    ModeProfile mode;        // modulation and symbol rate
    double snr = 0.0;        // dB in 2500 Hz, estimated
    std::string text;        // without its line end
    int signal = 0;          // the number of its signal, in the order the signals were found
    bool partial = false;    // the line so far, shown live: its final form follows
};

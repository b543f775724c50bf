#pragma once

#include <string>

#include "common/ModeProfile.h"
#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"

// What tallowave-encode sends and where: mode, tuning, level, framing and output.
struct EncodeSettings {
    ModeProfile mode;                          // modulation and symbol rate
    double centre = 1000.0;                    // Hz; whole values take the modulator's own path
    double level = 0.0;                        // dB below the transmitter's full-scale samples
    int preamble = Transmitter::idleSymbols;   // idle symbols before the text
    int postamble = Transmitter::idleSymbols;  // idle symbols after it
    int tail = 0;                              // symbols of steady carrier after the postamble
    std::string output = "-";                  // waveform text, audio file, or "-"
    int rate = ModeProfile::sampleRate;        // samples per second of audio and raw output
    bool raw = false;                          // 16-bit little-endian PCM without a header
    std::string alphabet = AlphabetLoader::locate();
};

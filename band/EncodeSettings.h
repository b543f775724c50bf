#pragma once

#include <string>

#include "common/ModeProfile.h"
#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"

// What tallowave-encode sends and where: mode, tuning, level, framing and output.
struct EncodeSettings {
    // The symbols around the text.
    struct Frame {
        int preamble;   // idle symbols before the text
        int postamble;  // idle symbols after it
        int tail;       // symbols of steady carrier after the postamble, before the fade
    };
    // The default: fldigi decodes it exactly in every mode it shares with tallowave. A shorter
    // preamble costs it the first character in QPSK, a shorter postamble the last ones, and a
    // shorter tail leaves it printing noise as text after a BPSK frame.
    static constexpr Frame fldigiFrame{32, 64, 32};
    // The short frame of tallowave -x.
    static constexpr Frame shortFrame{Transmitter::idleSymbols, Transmitter::idleSymbols, 0};

    ModeProfile mode;                       // modulation and symbol rate
    double centre = 1000.0;                 // Hz; whole values take the modulator's own path
    double level = 0.0;                     // dB below full scale of the finished signal's peak
    int preamble = fldigiFrame.preamble;    // idle symbols before the text
    int postamble = fldigiFrame.postamble;  // idle symbols after it
    int tail = fldigiFrame.tail;            // symbols of steady carrier after the postamble
    std::string output = "-";               // waveform text, audio file, or "-"
    int rate = ModeProfile::sampleRate;     // samples per second of audio and raw output
    bool raw = false;                       // 16-bit little-endian PCM without a header
    std::string alphabet = AlphabetLoader::locate();

    static constexpr int mostSymbols = 100000;    // of each part of the frame
    static constexpr double lowestLevel = 120.0;  // dB below full scale

    void useFrame(const Frame& frame) {
        preamble = frame.preamble;
        postamble = frame.postamble;
        tail = frame.tail;
    }
    // Throws std::invalid_argument naming the first setting outside its limits.
    void check() const;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/ModulationMode.h"

// How well the phase steps of a signal's symbols (in quarter turns, as the QPSK decoder rounds
// them) fit each modulation, whatever the text: BPSK steps by half turns only, so every odd
// step is an error; QPSK sends a sequence of the convolutional code, which the best path of a
// Viterbi search follows at no cost, and reverse QPSK the same with every step negated. The
// wrong QPSK sense, or QPSK on a BPSK signal, leaves no path that fits: its cost grows by about
// one per symbol of text. The costs are in the QPSK decoder's branch metric: 2 for a quarter
// turn, 3 for a half turn off. Noise costs about 1 per step as BPSK and 0.5 as QPSK.
class ModeDecision {
  public:
    // The cost of the steps so far after each step: entry n is that of the first n steps.
    static std::vector<double> costs(ModulationMode mode, std::span<const uint8_t> steps);
    // Whether the costs are the least by a clear margin over the next mode's: not when the
    // signal has sent little but its idle, which fits every mode.
    static bool decisive(double best, double second);
    // Whether somewhere the costs grow as a signal's of the mode rather than as noise's.
    static bool coded(ModulationMode mode, std::span<const double> costs);
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/ModulationMode.h"

// How well the phase steps of a signal's symbols (in quarter turns, as the QPSK decoder rounds
// them) fit each modulation, whatever the text: BPSK steps by half turns only, so every odd
// step is an error; QPSK sends a sequence of the convolutional code, which the best path of a
// Viterbi search follows at no cost, and reverse QPSK the same with every step negated. The
// wrong QPSK sense, or QPSK on a BPSK signal, leaves no path that fits: its cost grows by about
// one per symbol of text. The costs are in the QPSK decoder's branch metric (2 for a quarter
// turn, 3 for a half turn off), over what noise costs.
class ModeDecision {
  public:
    // Fewest steps a decision is made on while the carrier lasts.
    static constexpr std::size_t fewestSteps = 128;
    // The cost of the steps under a mode over that of noise: about 1 for noise, 0 for a clean
    // signal of the mode.
    static double cost(ModulationMode mode, std::span<const uint8_t> steps);
    // Whether the least cost over so many steps is clearly less than the next mode's: not when
    // the signal has sent little but its idle, which fits every mode, nor for noise.
    static bool decisive(double best, double second, std::size_t steps);
    // Whether a cost is a signal's rather than noise's, and its steps turn as a signal's do:
    // likely, and beyond doubt.
    static bool coded(double cost, std::span<const uint8_t> steps);
    static bool surelyCoded(double cost, std::span<const uint8_t> steps);
    // Coded with room to spare: the fit of the steps heard later stays coded.
    static bool clearlyCoded(double cost, std::span<const uint8_t> steps);

  private:
    static bool turnsAsASignal(std::span<const uint8_t> steps);
};

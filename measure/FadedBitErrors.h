#pragma once

#include <cstdint>
#include <vector>

#include "channel/FadingPreset.h"
#include "driver/AlphabetTables.h"

// The bit-error rate of the BPSK31 receive chain over a fading channel with white noise, all in
// memory. A random text is sent; the chain's bit decisions (an unchanged phase from symbol to
// symbol is 1, a reversal 0) on the faded, noisy waveform are compared one by one with its
// decisions on the clean waveform, which are the bits that were sent.
//
// The noise is set by Eb/N0 against the mean power of the clean signal, which the fading keeps
// on average, so the figure compares with the theory of the mean Eb/N0.
class FadedBitErrors {
  public:
    struct Count {
        uint64_t bits = 0;
        uint64_t errors = 0;  // wrong decisions, and symbols missing or extra at the end
        double rate() const { return bits > 0 ? static_cast<double>(errors) / bits : 0.0; }
    };

    FadedBitErrors(const AlphabetTables& tables,  // not copied; must outlive this
                   int16_t centreFrequency);      // Hz

    // About `seconds` of signal; the same arguments give the same count.
    Count run(const FadingPreset& fading,
              double ebn0,     // dB at 31.25 bit/s
              double seconds,  // > 0
              uint64_t seed) const;

  private:
    std::vector<int16_t> transmit(double seconds, uint64_t seed) const;
    std::vector<bool> decisions(const std::vector<int16_t>& samples) const;
    std::vector<int16_t> impair(const std::vector<int16_t>& clean, const FadingPreset& fading,
                                double ebn0, uint64_t seed) const;

    const AlphabetTables& tables;
    int16_t centreFrequency;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <span>

#include "channel/FadingPreset.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"

// Makes test bands: transmissions of tallowave's own transmitter, each moved to a chosen
// fractional frequency with a chosen drift (an analytic signal from liquid-dsp's Hilbert
// transformer times a complex tone whose frequency ramps), scaled to a chosen SNR against white
// Gaussian noise of a fixed level, and summed with that noise. Each transmission may first pass
// through its own fading channel (its SNR is then that of its mean power), and steady carriers
// may be added.
class BandGenerator {
  public:
    static constexpr double sampleRate = ModeProfile::sampleRate;
    static constexpr double noiseRms = 300.0;  // 16-bit units; leaves room for 20 strong signals

    struct Transmission {
        double frequency = 1000.0;  // Hz, at its start
        double drift = 0.0;         // Hz per minute
        ModeProfile mode;           // modulation and symbol rate
        double snr = 10.0;          // dB in 2500 Hz, over the transmission's own length
        double start = 0.0;         // s
        double end = 0.0;           // s, filled in by render()
        std::string text;           // the phrase sent
    };

    struct Carrier {
        double frequency;  // Hz
        double snr;        // dB in 2500 Hz against the band's noise
    };

    struct Plan {
        double seconds = 600.0;
        std::vector<Transmission> transmissions;
        std::optional<FadingPreset> fading;  // applied to each transmission alike; none: none
        std::vector<Carrier> carriers;
    };

    // A band of `count` signals in [lowest, highest]: those on the air together at least
    // `spacing` Hz apart for their whole length at 31.25 baud, as many times that as the mean
    // of their rate multiples (60 Hz: 120 Hz for two at 62.5 baud, 240 Hz for two at 125);
    // modes drawn at random from `modes`, fractional frequencies, drifts
    // up to maxDrift (Hz per minute), SNRs in [lowestSnr, highestSnr], lengths from a third of
    // `longest` to `longest` seconds at random times, text of English words in lines of about
    // 50 characters. The same seed gives the same plan. Throws std::runtime_error when the
    // signals cannot be placed.
    static Plan randomPlan(int count, double seconds, double longest, double lowest, double highest,
                           double spacing, double maxDrift, double lowestSnr, double highestSnr,
                           std::span<const ModeProfile> modes, uint64_t seed);
    // Every mode of the family: BPSK, QPSK and reverse QPSK at each rate.
    static std::vector<ModeProfile> everyMode();

    // The samples of the band, rounded to 16 bits (fills in every transmission's end).
    static std::vector<int16_t> render(Plan& plan, const AlphabetTables& tables, uint64_t seed);

    // One JSON object per transmission, one per line.
    static std::string truth(const Plan& plan);

  private:
    static std::vector<double> faded(const std::vector<double>& clean, const FadingPreset& fading,
                                     uint64_t seed);
};

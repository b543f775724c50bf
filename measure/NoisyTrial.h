#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "channel/ChannelSettings.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"

// One phrase sent through white Gaussian noise and received, all in memory: the transmitter's
// samples, optionally the simulated channel's impairments (fading, QSB, carriers, clicks, clock
// errors; its levels against their mean power), noise for the SNR against the same mean power
// (which the fading keeps on average), then the receive chain. A fractional centre is sent there
// (the transmitter at the whole part, moved up by the fraction) and received by the chain tuned
// to the nearest whole hertz, as tallowave -r would be.
//
// The noisy waveform is scaled so that its RMS value is a quarter of full scale before it is
// rounded to 16 bits: a strong signal in strong noise would otherwise clip, and clipping would
// change the SNR the receiver sees. Scaling signal and noise together keeps their ratio.
class NoisyTrial {
  public:
    static constexpr std::size_t phraseLength = 50;     // characters of every random phrase
    static constexpr double targetRms = 32767.0 / 4.0;  // 16-bit sample units
    // Over the channel the instant power rises well above its mean; this leaves 18 dB for peaks.
    static constexpr double impairedTargetRms = 32767.0 / 8.0;

    struct Result {
        std::string phrase;    // what was sent
        std::string received;  // what was decoded, without the extra leading character
        std::size_t errors;    // edit distance between the two
    };

    NoisyTrial(const AlphabetTables& tables,  // not copied; must outlive the trial
               double centreFrequency,        // Hz, 17 .. 5496
               std::optional<ChannelSettings> channel = std::nullopt);  // none: noise alone;
                                                                        // its noise and seed unused

    // The same mode, SNR and seed give the same result.
    Result run(const ModeProfile& mode,
               double snr,            // dB in 2500 Hz
               uint64_t seed) const;  // any value; chooses the phrase and the noise

    // Printable ASCII (space to tilde), phraseLength characters.
    static std::string randomPhrase(std::mt19937_64& generator);

  private:
    const AlphabetTables& tables;
    double centreFrequency;
    std::optional<ChannelSettings> channel;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "channel/ChannelSettings.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"

// Measures the character error rate of each mode at a row of SNRs: at every point, `trials`
// random phrases through NoisyTrial, spread over a WorkerPool. With a channel, every mode is
// measured in noise alone and then over that channel, on the same phrases and noise. Every
// trial's seed comes from (seed, mode, point, trial) alone, so the figures do not depend on the
// number of threads.
class ErrorRateSweep {
  public:
    struct Settings {
        std::vector<ModeProfile> modes;   // each measured in turn, at least one
        double snrFrom = -20.0;           // dB in 2500 Hz, the first point
        double snrTo = 20.0;              // dB in 2500 Hz, >= snrFrom; the last point if on step
        double step = 2.0;                // dB, > 0
        std::size_t trials = 20;          // phrases per point, >= 1
        uint64_t seed = 1;                // any value
        double centreFrequency = 1000.0;  // Hz, 17 .. 5496, fractional ones too
        unsigned threads = 0;             // 0: one per core
        std::optional<ChannelSettings> channel;  // impairments besides the noise; none: none
        std::string channelName = "channel";     // its name in the CSV file and the plot
    };
    struct Point {
        ModeProfile mode;           // any of the family
        double snr;                 // dB in 2500 Hz
        std::size_t characters;     // characters sent, over all trials
        std::size_t errors;         // edit distance, over all trials
        bool impaired = false;      // over the channel, not in noise alone
        double errorRate() const {  // errors / characters, 0 .. about 2
            return static_cast<double>(errors) / static_cast<double>(characters);
        }
    };

    ErrorRateSweep(const Settings& settings, const AlphabetTables& tables);

    // The SNR of every point, snrFrom upwards in steps, not past snrTo.
    std::vector<double> snrs() const;
    // One point per mode and SNR, the modes in the order given, each by rising SNR; with a
    // channel, all those in noise alone, then all those over the channel.
    std::vector<Point> run() const;

    static uint64_t trialSeed(uint64_t seed, const ModeProfile& mode, std::size_t point,
                              std::size_t trial);
    // Columns: mode, SNR, Eb/N0, trials, characters, errors, error rate, reference rate; with a
    // channel also its name (awgn in noise alone) and the reference rate under Rayleigh fading.
    void writeCsv(const std::vector<Point>& points, std::ostream& out) const;

  private:
    Settings settings;
    const AlphabetTables& tables;
};

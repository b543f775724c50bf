#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/FadingPreset.h"

// What the simulated channel does to a waveform. Levels in dB are against the mean power of the
// input after the gain.
struct ChannelSettings {
    struct Qsb {
        double depth;   // dB, 0 .. 60
        double period;  // seconds, > 0
    };
    struct Carrier {
        double frequency;  // Hz, 0 .. 5512.5
        double level;      // dB
    };
    struct Mix {
        std::string path;  // waveform text or audio file
        double level;      // dB of its mean power
    };
    struct Clicks {
        double rate;   // per second, > 0
        double level;  // dB: a click's first sample is as high as the peak of such a carrier
    };

    double gain = 0.0;                   // dB, any value; scales the input
    double clock = 0.0;                  // ppm, > -1e6; transmitting clock error, fewer samples
    std::optional<FadingPreset> fading;  // none: no fading
    std::optional<Qsb> qsb;
    double offset = 0.0;        // Hz, |offset| < 5512.5; moves the spectrum up
    double drift = 0.0;         // ppm, > -1e6; receiving clock error, positive gives more samples
    std::optional<double> snr;  // dB in 2500 Hz against the input's mean power; none: no noise
    std::vector<Carrier> carriers;
    std::vector<Mix> mixes;
    std::optional<Clicks> clicks;
    uint64_t seed = 0;  // any value; the noise, fading and clicks are the same for the same seed
};

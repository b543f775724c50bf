#pragma once

#include <cstdint>
#include <optional>

// What the simulated channel does to a waveform, in the order it is applied.
struct ChannelSettings {
    double gain = 0.0;          // dB, any value; scales the input
    double offset = 0.0;        // Hz, |offset| < 5512.5; moves the spectrum up
    double drift = 0.0;         // ppm, > -1e6; receiving clock error, positive gives more samples
    std::optional<double> snr;  // dB in 2500 Hz against the input's mean power; none: no noise
    uint64_t seed = 0;          // any value; the noise is the same for the same seed
};

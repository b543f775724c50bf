#pragma once

#include <cstdint>
#include <span>

#include "common/ModeProfile.h"

// How strong the channel's white Gaussian noise is. A signal-to-noise ratio counts the noise
// in a 2500 Hz bandwidth, as for a voice channel; the noise itself spreads over the whole
// 0..5512.5 Hz band of the 11025 Hz waveform, so it carries 5512.5 / 2500 times that power.
class NoiseLevel {
  public:
    static constexpr double referenceBandwidth = ModeProfile::noiseBandwidth;  // Hz
    static constexpr double fullBandwidth = ModeProfile::sampleRate / 2.0;     // Hz

    // The SNR in 2500 Hz for an energy per bit over noise density at the mode's bit rate.
    static double snrFromEbn0(double ebn0,  // dB, any value; returns dB
                              const ModeProfile& mode = {});
    // The energy per bit over noise density for an SNR in 2500 Hz at the mode's bit rate.
    static double ebn0FromSnr(double snr,  // dB, any value; returns dB
                              const ModeProfile& mode = {});

    // Mean power of the samples, in squared sample units; NaN for none.
    static double meanPower(std::span<const int16_t> samples);

    // Standard deviation of the per-sample noise giving `snr` for a signal of mean power
    // `signalPower`.
    static double standardDeviation(double signalPower,  // squared sample units, > 0
                                    double snr);         // dB in 2500 Hz, any value
};

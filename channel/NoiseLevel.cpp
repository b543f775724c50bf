/*
 * Converts between energy per bit and SNR, and between SNR and noise amplitude. At 31.25 bit/s the
 * two ratios differ by 10 log10(31.25 / 2500), about -19 dB.
 */
#include "channel/NoiseLevel.h"

#include <cmath>

double NoiseLevel::snrFromEbn0(double ebn0, const ModeProfile& mode) {
    return ebn0 + 10.0 * std::log10(mode.bitRate() / referenceBandwidth);
}

double NoiseLevel::ebn0FromSnr(double snr, const ModeProfile& mode) {
    return snr + 10.0 * std::log10(referenceBandwidth / mode.bitRate());
}

double NoiseLevel::standardDeviation(double signalPower, double snr) {
    double noiseInReference = signalPower / std::pow(10.0, snr / 10.0);
    // For power 1000000 and 10 dB, 100000 * 2.205 gives a deviation of about 470.
    return std::sqrt(noiseInReference * fullBandwidth / referenceBandwidth);
}

double NoiseLevel::meanPower(std::span<const int16_t> samples) {
    double power = 0.0;
    for (int16_t sample : samples) {
        power += static_cast<double>(sample) * sample;
    }
    return power / static_cast<double>(samples.size());
}

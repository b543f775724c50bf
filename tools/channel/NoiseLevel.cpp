/*
 * Turns Eb/N0 in decibels into an SNR over the reference bandwidth, then an SNR into full-band
 * noise deviation.
 */
#include "tools/channel/NoiseLevel.h"

#include <cmath>

double NoiseLevel::snrFromEbn0(double ebn0) {
    return ebn0 + 10.0 * std::log10(bitRate / referenceBandwidth);
}

double NoiseLevel::standardDeviation(double signalPower, double snr) {
    double noiseInReference = signalPower / std::pow(10.0, snr / 10.0);
    return std::sqrt(noiseInReference * fullBandwidth / referenceBandwidth);
}

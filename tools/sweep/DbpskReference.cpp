/*
 * Converts the SNR to Eb/N0 in dB, then to the plain ratio the exponential needs.
 */
#include "tools/sweep/DbpskReference.h"

#include <cmath>

#include "tools/channel/NoiseLevel.h"

double DbpskReference::ebn0(double snr) {
    return snr + 10.0 * std::log10(NoiseLevel::referenceBandwidth / NoiseLevel::bitRate);
}

double DbpskReference::bitErrorRate(double snr) {
    return 0.5 * std::exp(-std::pow(10.0, ebn0(snr) / 10.0));
}

/*
 * Converts Eb/N0 from dB to a plain ratio for both closed formulas; at 0 dB the ratio is 1, giving
 * 0.184 without fading and 0.25 with it.
 */
#include "measure/DbpskReference.h"

#include <cmath>

#include "channel/NoiseLevel.h"

double DbpskReference::ebn0(double snr, const ModeProfile& mode) {
    return NoiseLevel::ebn0FromSnr(snr, mode);
}

double DbpskReference::bitErrorRate(double snr, const ModeProfile& mode) {
    return 0.5 * std::exp(-std::pow(10.0, ebn0(snr, mode) / 10.0));
}

double DbpskReference::rayleighBitErrorRate(double snr, const ModeProfile& mode) {
    return 0.5 / (1.0 + std::pow(10.0, ebn0(snr, mode) / 10.0));
}

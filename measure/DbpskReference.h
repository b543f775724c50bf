#pragma once

#include "common/ModeProfile.h"

// The reference curve of the error-rate plot: the bit-error rate of ideal differentially
// coherent BPSK in white Gaussian noise, Pb = exp(-Eb/N0) / 2, at the bit rate of a mode. An
// SNR in 2500 Hz becomes Eb/N0 by adding 10 log10(2500 / bit rate): 19.03 dB at 31.25 bit/s,
// 3.01 dB less for each doubling of the rate.
class DbpskReference {
  public:
    static double ebn0(double snr,  // dB in 2500 Hz, any value; returns dB
                       const ModeProfile& mode = {});
    static double bitErrorRate(double snr,  // dB in 2500 Hz, any value; returns 0 .. 1/2
                               const ModeProfile& mode = {});
    // The same under Rayleigh fading slow against the symbols, for the mean Eb/N0:
    // Pb = 1 / (2 (1 + Eb/N0)).
    static double rayleighBitErrorRate(double snr,  // dB in 2500 Hz, any value; returns 0 .. 1/2
                                       const ModeProfile& mode = {});
};

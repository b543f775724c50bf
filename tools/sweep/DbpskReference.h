#pragma once

// The reference curve of the error-rate plot: the bit-error rate of ideal differentially
// coherent BPSK in white Gaussian noise, Pb = exp(-Eb/N0) / 2, at 31.25 bit/s. An SNR in
// 2500 Hz becomes Eb/N0 by adding 10 log10(2500 / 31.25) = 19.03 dB.
class DbpskReference {
  public:
    static double ebn0(double snr);          // dB in 2500 Hz, any value; returns dB
    static double bitErrorRate(double snr);  // dB in 2500 Hz, any value; returns 0 .. 1/2
};

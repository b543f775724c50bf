#pragma once

#include <complex>
#include <span>
#include <utility>

// Finds the carrier of a PSK signal in its complex baseband from the spectral lines that
// removing the modulation leaves: squaring a BPSK signal gives a line at twice its carrier
// offset, raising a QPSK signal to the fourth power one at four times it. The lines are found
// in a zero-padded transform (FFTW) and their peaks refined by parabolic interpolation.
class CarrierEstimator {
  public:
    struct Estimate {
        double offset = 0.0;      // Hz, of the carrier from the baseband's 0 Hz
        bool qpsk = false;        // the fourth-power line explains the signal better
        double coherence2 = 0.0;  // 0..1, strength of the squared line
        double coherence4 = 0.0;  // 0..1, strength of the fourth-power line
    };

    // Squared-line coherence above which a signal counts as BPSK, if it reaches this share of
    // the fourth-power line's.
    static constexpr double bpskCoherence = 0.35;
    static constexpr double bpskShare = 0.85;
    // Not where the fourth-power line within sameCarrier (Hz) of the squared line's carrier
    // holds under offCarrierFourth of the strongest fourth-power line, and the squared line at
    // that one's carrier at least preambleSquared of the strongest squared line.
    static constexpr double sameCarrier = 0.25;
    static constexpr double offCarrierFourth = 0.5;
    static constexpr double preambleSquared = 0.65;

    // baseband: at sampleRate, any length up to transformSize; maxOffset: the search range, Hz,
    // either side of `around` (a carrier offset, Hz).
    static Estimate estimate(std::span<const std::complex<float>> baseband, double sampleRate,
                             double maxOffset, double around = 0.0);
    // The same with the modulation given: the line of the power that suits it.
    static double offsetFor(bool qpsk, std::span<const std::complex<float>> baseband,
                            double sampleRate, double maxOffset, double around = 0.0);

    static constexpr int transformSize = 8192;

    // The strength (0..1) of the line at `baud` in the power envelope |z|^2 of a baseband: the
    // envelope of a PSK signal of the family dips at its symbol boundaries, so it holds a line
    // at its own symbol rate, whatever its carrier offset.
    static double symbolLine(std::span<const std::complex<float>> baseband, double sampleRate,
                             double baud);

    struct Line {
        double frequency;  // Hz, of the line (power times the carrier offset)
        double coherence;  // 0..1
    };
    // z^power / |z|^(power - 2) for a power of 2 or 4: the modulation removed, the weight of
    // each value its power.
    static std::complex<float> modulationRemoved(std::complex<float> z, int power);
    // The strongest line of baseband^power within power * maxOffset of power * around.
    static Line strongestLine(std::span<const std::complex<float>> baseband, int power,
                              double sampleRate, double maxOffset, double around = 0.0);
    // The strongest lines within two search ranges around 0 Hz, from one transform.
    static std::pair<Line, Line> strongestLines(std::span<const std::complex<float>> baseband,
                                                int power, double sampleRate, double wideOffset,
                                                double narrowOffset);
};

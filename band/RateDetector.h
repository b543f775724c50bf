#pragma once

#include <complex>
#include <span>

// Tells a signal of the family from noise and measures its symbol rate by the line that its
// symbols leave in the power envelope |z|^2 of its baseband: the envelope dips at every symbol
// boundary where the phase turns, so it holds a line at the baud, whatever the carrier's offset
// and the data. The line's strength is judged against the envelope's spectrum nearby (between
// 0.4 and 0.85 and between 1.15 and 1.6 times the baud), where no family signal has a line:
// noise, however narrow its band, and a steady carrier leave no line standing out there.
class RateDetector {
  public:
    // The line at the baud over the root mean square of the envelope's spectrum nearby: about
    // 1 for noise (above 4 once in 100000 tries), 10 to 40 for a clean signal.
    static double significance(std::span<const std::complex<float>> baseband, double sampleRate,
                               double baud);
    // The significance of the line of a rate (its multiple of 31.25 baud) in the baseband of
    // that rate's channel, or 0 when a slower rate's line shows there too: a slower signal's
    // envelope holds lines at the multiples of its baud, and a faster channel may take in a
    // slower neighbour.
    static double rateSignificance(std::span<const std::complex<float>> baseband, double sampleRate,
                                   int rateMultiple);
    // Below it no symbols are there to decode.
    static constexpr double structured = 4.0;
    // Above it (noise: once in 40 tries) there may be, if their phase steps confirm it.
    static constexpr double suggested = 2.0;
};

#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "band/TableOscillator.h"

// Takes a strong BPSK31 or QPSK31 neighbour out of a real 11025 Hz input, so that a weak signal
// whose channel its spectrum overlaps can be decoded. The neighbour is rebuilt from its own
// symbols: each symbol a raised-cosine pulse two symbols long at the neighbour's symbol timing,
// its phase (of two, or four) decided by the pulse's matched filter against a reference phase
// from the symbols raised to that power (none where the output falls far under the carrier's
// level: before it rises, after it fades),
// scaled by a complex gain fitted by least squares over Hann windows of four symbols (half
// overlapping, so the gain follows the carrier's phase and level). The rebuilt waveform, mixed up
// to the neighbour's carrier, is subtracted from the input, which comes out lagged by lag()
// samples. Every step runs at fixed input positions: the output does not depend on how the input
// is split into blocks.
class NeighbourCanceller {
  public:
    static constexpr double baud = 31.25;  // symbols per second of the neighbour

    struct Neighbour {
        double frequency;  // Hz, of its carrier
        double timing;     // input index of a symbol's centre (of the first sample given = 0)
        int phases = 2;    // of its symbols: 2 for BPSK, 4 for QPSK
    };

    explicit NeighbourCanceller(const Neighbour& neighbour);
    NeighbourCanceller(const NeighbourCanceller&) = delete;
    NeighbourCanceller& operator=(const NeighbourCanceller&) = delete;

    // The input continuing from the last call; appends the input with the neighbour taken out,
    // as far as it is known (all but the last lag() samples given so far).
    void process(std::span<const float> input, std::vector<float>& output);
    // The input ended: appends the rest.
    void finish(std::vector<float>& output);
    // Samples that process() holds back at most (of one neighbour), and holds back now.
    static int64_t lag();
    int64_t pending() const { return given - emitted; }

    // How far from the signal a neighbour is looked for (Hz). Nearer than 30 Hz the finder takes
    // the two for one signal; out to 47 Hz an unfaded neighbour's skirt costs a weak signal its
    // text; out to 58 Hz the skirt of a faded neighbour costs it as much once the weak signal
    // fades under it.
    struct Reach {
        double nearest;
        double furthest;
    };
    static constexpr Reach skirtReach{30.0, 47.0};
    static constexpr Reach fadedSkirtReach{30.0, 58.0};
    static constexpr Reach beyondSkirtReach{47.0, 58.0};

    // A BPSK31 or QPSK31 signal much stronger than the signal at `frequency` (Hz) and near enough
    // for its spectrum to overlap that one's channel (within `reach`), in the input given, with
    // its timing measured there; none unless rebuilding it takes most of it out.
    static std::optional<Neighbour> find(std::span<const float> input, double frequency,
                                         Reach reach = skirtReach);

    // A second neighbour, on the other side of the signal at `frequency` (Hz), come on at
    // output index `from`: looked for in half a second of the output from there, and taken out
    // of the output after that when found (the output held back the while it starts).
    void lookBeyond(int64_t from, double frequency, Reach reach = skirtReach);
    // Whether neighbours on both sides are taken out.
    bool cancelsBothSides() const { return beyond != nullptr; }

  private:
    // process() and finish() of this neighbour alone.
    void cancelOwn(std::span<const float> input, std::vector<float>& output);
    void finishOwn(std::vector<float>& output);
    // This neighbour's output given out, through the second's canceller where there is one.
    void giveOut(std::span<const float> own, std::vector<float>& output);
    void watchBeyond(std::span<const float> part);
    // Samples of the output the second neighbour is looked for in.
    static int64_t watchedLength();
    void append(std::span<const float> samples, std::vector<float>& output);
    // Whether the samples up to the end of hop `hop` can be given out with `available` samples.
    bool ready(int64_t hop, int64_t available) const;
    void decideUntil(int64_t position);
    void decideBinary(std::complex<double> matched);
    // Whether the phases decided so far change often enough for a signal keyed by them.
    bool turns() const;
    void decideQuaternary(std::complex<double> matched);
    // The rebuilt symbols' waveform (no gain) at input index n.
    std::complex<double> shape(int64_t n) const;
    std::complex<double> fitGain(int64_t window) const;
    void emitHop(std::vector<float>& output);
    void dropHeld();

    double frequency;
    double timing;
    int phases;
    int64_t hopLength;
    std::vector<double> window;  // Hann, two hops long
    TableOscillator down;
    TableOscillator up;
    int64_t held = 0;                        // input index of held's first sample
    std::vector<float> heldInput;            // the input not yet given out, and a little before
    std::vector<std::complex<float>> mixed;  // the same mixed down by the neighbour's carrier
    int64_t given = 0;                       // input samples given so far
    int64_t firstSymbol;                     // index of decisions' first symbol
    // One of the phases (+-1, +-j), or 0 for no carrier, from firstSymbol on.
    std::vector<std::complex<double>> decisions;
    std::complex<double> poweredAverage{};  // of the matched filter's outputs to the phases
    std::complex<double> reference{1.0, 0.0};
    int64_t nextHop = 0;
    std::complex<double> previousGain{};  // of the window that began a hop before nextHop
    int64_t emitted = 0;                  // output samples given out so far
    int64_t ownEmitted = 0;               // of this neighbour's output, as far
    std::optional<int64_t> watchedFrom;   // output index a second neighbour is looked for from
    double signalFrequency = 0.0;         // Hz, of the signal beside the two
    Reach beyondReach = skirtReach;       // of the second neighbour's search
    std::vector<float> watched;           // this neighbour's output from watchedFrom on
    std::unique_ptr<NeighbourCanceller> beyond;  // of the second neighbour, run on the output
    int64_t beyondSkipped = 0;  // of the second's output, samples still to drop (given already)
};

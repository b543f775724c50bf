#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include <fftw3.h>

#include "common/ModeProfile.h"

// Watches the power spectrum of the band (FFTW, 4096-point Hann frames every 2048 samples, about
// 2.7 Hz per bin) for carriers well above the noise. The noise floor is a low percentile of the
// spectrum averaged over about 4 s across the band, so it holds even when many signals occupy
// it, but never below the samples' rounding noise nor 50 dB below the strongest carrier, in the
// band or out of it. A carrier is reported once the power within +-9 Hz of a peak has stood above 6
// dB over the floor for four frames; the onset is the first frame of that run of raised power. Its
// symbol rate is guessed from the width of its spectrum: the share of the power near the peak
// within
// +-9 Hz against that within +-34 Hz. Faster signals are wider: presence and power are measured
// over windows as many times wider as their rate is faster.
class BandFinder {
  public:
    static constexpr int frameSize = 4096;
    static constexpr int hop = 2048;
    static constexpr double sampleRate = ModeProfile::sampleRate;
    static constexpr double binWidth = sampleRate / frameSize;  // Hz

    struct Carrier {
        double frequency;  // Hz, to about a bin
        int64_t onset;     // input sample
        SymbolRate rate;   // guessed
    };

    struct Followed {
        double frequency;  // Hz
        SymbolRate rate;
        bool steady = false;  // a carrier without symbols, as narrow as a line (steady())
        // Measured without a line at its rate, and no text shown yet: it may be noise, and
        // claims no more than a steady carrier.
        bool unproven = false;
    };

    // Nearest a new carrier is reported to one followed, Hz: 40 Hz at 31.25 baud, 100 Hz at
    // 125 (where a 31.25-baud neighbour may be 150 Hz away).
    static double spacing(SymbolRate followed) {
        return 20.0 * (ModeProfile::multipleOf(followed) + 1);
    }
    // Nearest a new carrier is reported to a steady one followed: its line is gone from the
    // spectrum a few bins out, and a signal beside it is notched free of it.
    static constexpr double steadySpacing = 10.0;  // Hz

    BandFinder(double lowest, double highest);  // Hz, the band watched
    BandFinder(const BandFinder&) = delete;
    BandFinder& operator=(const BandFinder&) = delete;
    ~BandFinder();

    // What the finder saw in one frame: the figures its questions look at, and the carriers
    // that stood out, strongest first, before those near the signals followed are left out. A
    // function of the input alone, so that the frames can be looked at ahead of the watching.
    struct Look {
        std::vector<float> lastPower;     // per bin, windowed power of the frame
        std::vector<float> smoothed;      // per bin, exponentially averaged power
        std::vector<double> narrowPower;  // per bin, windowPower(smoothed, bin) at 31.25 baud
        double floorPower = 0.0;          // per bin, smoothed noise
        double density = 0.0;             // noise power per hertz
        int64_t frameStart = 0;           // input index of the next frame's first sample
        std::vector<Carrier> standing;    // in the band watched, and in no stronger one's skirt
    };

    // Consumes input and appends a look at each frame it completes.
    void look(std::span<const float> input, std::vector<Look>& looks);
    // At the end of the input: looks at its last samples too.
    void lookAtEnd(std::vector<Look>& looks);
    // Takes the next frame looked at, which the questions below then answer of, and appends the
    // carriers that appeared in it, strongest first. `busy` holds the signals already
    // followed: nothing is reported within spacing() of them (2 Hz less of a 31.25-baud one's),
    // nor of those found already.
    void take(Look frame, std::span<const Followed> busy, std::vector<Carrier>& found);
    // Whether the power within +-9 Hz (as many times that as the rate is faster than 31.25
    // baud) of `frequency` stands above
    // 5 dB over the floor in the last frame.
    bool present(double frequency, SymbolRate rate) const;
    // The power within that window in the last frame, as a multiple of the level it is present
    // above.
    double presence(double frequency, SymbolRate rate) const;
    // The smoothed power within the same window of `frequency`.
    double power(double frequency, SymbolRate rate) const;
    // Whether the power near `frequency` stands clearly above that as far out on the other
    // side of a stronger signal at `strong` (Hz): a signal of its own, not the strong one's
    // skirt.
    bool clearOfSkirt(double frequency, double strong) const;
    // Whether the spectrum half a baud or a baud to one side of `frequency` stands clearly
    // higher than as far out on the other: a carrier placed on a tone or a hump of a signal's
    // spectrum (the idle preamble's tones lie half a baud each side of the carrier), not at its
    // centre.
    bool lopsided(double frequency, SymbolRate rate) const;
    // Whether the power near `frequency` is that of a steady carrier: nearly all of it within
    // the main lobe of a single line, where a PSK signal's spreads over its humps.
    bool steady(double frequency) const;
    // Input sample at the centre of the last frame analysed.
    int64_t lastFrameCentre() const { return taken.frameStart - hop + frameSize / 2; }
    // Noise power per hertz, as of the last frame (input units squared).
    double noiseDensity() const { return taken.density; }

  private:
    void analyse(std::vector<Look>& looks);
    // The carriers standing out in the frame analysed, strongest first.
    void findCarriers();
    double windowPower(const std::vector<float>& spectrum, int bin,
                       SymbolRate rate = ModeProfile::slowestRate) const;
    // The greatest smoothed power over a 31.25-baud carrier's window anywhere in the spectrum
    // above the DC offset's bins.
    double strongestWindow() const;
    // Whether a peak lies in the skirt of a much stronger carrier, in the band or not.
    bool overshadowed(int bin) const;
    static bool clearOfSkirt(const Look& frame, int bin, int strong, double ratio);
    SymbolRate guessRate(int bin) const;
    int binOf(double frequency) const;
    static double narrow(const Look& frame, int bin) {
        return frame.narrowPower[static_cast<std::size_t>(bin)];
    }

    double lowest;  // Hz, the band watched
    double highest;
    int lowBin;
    int highBin;
    int floorLow;  // bins the noise floor is measured over
    int floorHigh;
    std::vector<float> window;
    float* frame;
    fftwf_complex* spectrum;
    fftwf_plan plan;
    std::vector<float> pending;       // input not yet in a whole frame
    Look seen;                        // the frame being analysed, and the averages so far
    std::vector<float> background;    // per bin, power averaged over longer, for the floor
    std::vector<uint32_t> floorKeys;  // the band's background as ordered keys, for the floor
    int frames = 0;
    std::vector<int> raisedFrames;   // per bin, frames in a row above the onset level
    std::vector<double> lastNarrow;  // windowPower(lastPower, bin), over the band watched
    int64_t frameStart = 0;          // input index of the next frame's first sample
    bool ending = false;             // the input has ended: its last frames are analysed
    Look taken;                      // the last frame taken, which the questions are answered of
};

#pragma once

#include <complex>

// Follows a carrier's frequency from its modulation-free line: once per interval the caller
// sums z^order (the modulation removed) over the interval's baseband and hands the sum in; the
// advance of its phase since the previous interval is the remaining frequency error, of which
// a fixed share is corrected. The error so measured is that of the two intervals' mean
// frequency, which makes the loop second order: the gain is found from the noise bandwidth
// asked for. Jumps (a line found again far away) and the loop alike are held within the pull
// range around the anchor, so that a stronger neighbour's lines can never draw it away.
class FrequencyTracker {
  public:
    struct Settings {
        double interval = 0.5;         // s between updates
        double noiseBandwidth = 0.16;  // Hz, one-sided
        double pullRange = 1.0e9;      // Hz either side of the anchor
    };

    FrequencyTracker(const Settings& settings,
                     double frequency,  // Hz, where it starts
                     double anchor);    // Hz, the centre of the pull range

    double frequency() const { return tuned; }
    double gain() const { return loopGain; }  // share of the measured error corrected

    // The line of the interval just ended (a sum of z^order); returns the new frequency.
    double update(std::complex<double> line, int order);
    // Moves by `offset` Hz where that stays within the pull range and then starts measuring
    // afresh; returns whether it moved.
    bool jump(double offset);

    // Noise bandwidth (Hz) of the loop with this gain and interval.
    static double noiseBandwidthOf(double gain, double interval);

  private:
    double clamped(double hertz) const;

    Settings settings;
    double loopGain;
    double anchor;
    double tuned;
    std::complex<double> previous{};
};

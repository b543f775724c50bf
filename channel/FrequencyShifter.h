#pragma once

#include <span>
#include <vector>

// Moves the whole spectrum of a real signal up (or down, for a negative offset) by a fixed
// frequency, as a mistuned receiver hears it. The signal is made analytic with a windowed FIR
// Hilbert transformer, multiplied by a complex tone, and its real part is kept. Components
// closer to 0 Hz or to the Nyquist frequency than about 50 Hz are not shifted cleanly.
//
// Output is aligned with the input: the filter delay is removed, and finish() supplies the
// last samples, so as many samples come out as went in.
class FrequencyShifter {
  public:
    FrequencyShifter(double offset,       // Hz, positive moves up; |offset| < sampleRate / 2
                     double sampleRate);  // samples per second, > 0

    // Appends the output for `input`, which lags it by the filter delay.
    void process(std::span<const double> input, std::vector<double>& output);
    // Appends the output still held in the filter once the input has ended.
    void finish(std::vector<double>& output);

  private:
    void push(double sample, std::vector<double>& output);
    double hilbertOfCentre() const;

    std::vector<double> oddTaps;  // tap at lag 2i+1 from the centre; the filter is odd
    std::vector<double> history;  // the last taps samples, stored twice for contiguous windows
    size_t newest;
    size_t pending;  // samples still to be pushed before the first output
    double phase = 0.0;
    double phaseStep;
};

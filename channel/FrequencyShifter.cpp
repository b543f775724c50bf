/*
 * Shifts a real signal in frequency by pairing each sample with its Hilbert transform and rotating
 * the pair by a running phase. process() and finish() both feed push(), which keeps a ring of
 * recent samples and emits the one at the filter's centre. Call finish() once, after the last
 * process(), since nothing resets the state.
 */
#include "channel/FrequencyShifter.h"

#include <cmath>
#include <numbers>

namespace {

constexpr size_t halfLength = 255;           // taps each side of the centre
constexpr size_t taps = 2 * halfLength + 1;  // filter length
constexpr double twoPi = 2.0 * std::numbers::pi;

// Ideal Hilbert transformer 2 / (pi k) at odd lags k, tapered by a Blackman window.
std::vector<double> hilbertOddTaps() {
    std::vector<double> coefficients;
    for (size_t k = 1; k <= halfLength; k += 2) {
        double x = std::numbers::pi * static_cast<double>(k) / static_cast<double>(halfLength + 1);
        double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
        coefficients.push_back(window * 2.0 / (std::numbers::pi * static_cast<double>(k)));
    }
    return coefficients;
}

}  // namespace

FrequencyShifter::FrequencyShifter(double offset, double sampleRate)
    : oddTaps(hilbertOddTaps()),
      history(2 * taps, 0.0),
      newest(0),
      pending(halfLength),
      phaseStep(twoPi * offset / sampleRate) {}

void FrequencyShifter::process(std::span<const double> input, std::vector<double>& output) {
    for (double sample : input) {
        push(sample, output);
    }
}

void FrequencyShifter::finish(std::vector<double>& output) {
    // These 255 zeros push out as many samples as `pending` held back at the start.
    for (size_t i = 0; i < halfLength; ++i) {
        push(0.0, output);
    }
}

void FrequencyShifter::push(double sample, std::vector<double>& output) {
    // The ring runs backwards, so higher indices from `newest` are older samples. The second copy
    // lets a window of 511 start anywhere without wrapping.
    newest = (newest + taps - 1) % taps;
    history[newest] = sample;
    history[newest + taps] = sample;
    if (pending > 0) {
        --pending;
        return;
    }
    double inPhase = history[newest + halfLength];
    output.push_back(inPhase * std::cos(phase) - hilbertOfCentre() * std::sin(phase));
    phase += phaseStep;
    // Using floor brings a negative phase, from a downward shift, back into one turn as well.
    phase -= twoPi * std::floor(phase / twoPi);
}

double FrequencyShifter::hilbertOfCentre() const {
    // history[newest + j] is the sample j steps old; the centre is halfLength steps old.
    const double* centre = &history[newest + halfLength];
    double sum = 0.0;
    for (size_t i = 0; i < oddTaps.size(); ++i) {
        size_t lag = 2 * i + 1;
        sum += oddTaps[i] * (centre[lag] - centre[-static_cast<std::ptrdiff_t>(lag)]);
    }
    return sum;
}

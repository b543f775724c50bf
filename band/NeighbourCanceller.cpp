#include "band/NeighbourCanceller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "band/CarrierEstimator.h"
#include "band/SignalTuner.h"

namespace {

constexpr double inputRate = SignalTuner::inputRate;                   // Hz
constexpr double symbolLength = inputRate / NeighbourCanceller::baud;  // input samples
// The reference phase follows the squared matched-filter outputs over about this many symbols.
constexpr double referenceSymbols = 8.0;
// Of the carrier's recent matched-filter level, under which a symbol counts as no carrier.
constexpr double absentShare = 0.3;

float radiansPerSample(double hertz) {
    return static_cast<float>(2.0 * std::numbers::pi * hertz / inputRate);
}

// The pulse of one symbol, u input samples from its centre.
double pulse(double u) {
    return std::abs(u) < symbolLength ? 0.5 * (1.0 + std::cos(std::numbers::pi * u / symbolLength))
                                      : 0.0;
}

double meanPower(std::span<const float> input, double frequency, SignalTuner::Channel width) {
    SignalTuner tuner(frequency, frequency, SymbolRate::Baud31, width);
    std::vector<std::complex<float>> values;
    tuner.filter(input, values);
    double sum = 0.0;
    for (std::complex<float> z : values) {
        sum += std::norm(z);
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Sum of squares of the input with a neighbour at `timing` taken out.
double leftOver(std::span<const float> input, double frequency, double timing, int phases) {
    NeighbourCanceller canceller({frequency, timing, phases});
    std::vector<float> output;
    canceller.process(input, output);
    double sum = 0.0;
    for (float v : output) {
        sum += static_cast<double>(v) * v;
    }
    return sum;
}

// The carrier of a BPSK31 signal whose squared line stands at `line` (Hz): the line or a
// sideline half a baud off, which its idle's two tones raise as high; a channel centred on the
// carrier takes in more of the signal than one on either tone.
double centred(std::span<const float> input, double line) {
    double carrier = line;
    double most = meanPower(input, line, SignalTuner::Channel::Text);
    for (double side : {-0.5, 0.5}) {
        const double power =
            meanPower(input, line + side * NeighbourCanceller::baud, SignalTuner::Channel::Text);
        if (power > most) {
            most = power;
            carrier = line + side * NeighbourCanceller::baud;
        }
    }
    return carrier;
}

// Below the signal, then above it.
double sideOf(std::size_t side) {
    return side == 0 ? -1.0 : 1.0;
}

struct StrongLine {
    double carrier;  // Hz
    int phases;      // the power its line shows at: 2 for BPSK, 4 for QPSK
};

// The strongest squared line (or, of a QPSK signal, fourth-power line) beside `frequency` (Hz),
// at a distance where the skirt of a signal there overlaps that one's channel, within `reach`.
std::optional<StrongLine> strongLineBeside(std::span<const float> input, double frequency,
                                           NeighbourCanceller::Reach reach) {
    const double nearest = reach.nearest;    // Hz
    const double furthest = reach.furthest;  // Hz
    constexpr double clearLine = 0.5;        // squared-line coherence of a strong BPSK signal
    const double rate = inputRate / SignalTuner::decimationFor(SymbolRate::Baud31);
    // A QPSK neighbour's line is looked for only where one side holds far more than the other
    // (its fourth-power search costs as much again at every try of a crowded band's decoders,
    // whose neighbours stand on both sides).
    constexpr double lopsided = 30.0;  // 15 dB
    std::array<std::vector<std::complex<float>>, 2> values;
    std::array<double, 2> power{};
    for (std::size_t s = 0; s < 2; ++s) {
        const double centre = frequency + sideOf(s) * 0.5 * (nearest + furthest);
        SignalTuner tuner(centre, centre, SymbolRate::Baud31);
        tuner.filter(input, values[s]);
        for (std::complex<float> z : values[s]) {
            power[s] += std::norm(z);
        }
    }
    std::optional<StrongLine> found;
    double strongest = clearLine;
    for (std::size_t s = 0; s < 2; ++s) {
        const double centre = frequency + sideOf(s) * 0.5 * (nearest + furthest);
        // A BPSK signal's line shows squared already; a QPSK signal's only at the fourth power.
        for (int phases : {2, 4}) {
            if (phases == 4 && power[s] < lopsided * power[1 - s]) {
                break;
            }
            const CarrierEstimator::Line line = CarrierEstimator::strongestLine(
                values[s], phases, rate, 0.5 * (furthest - nearest) + 1.0, 0.0);
            if (line.coherence > strongest) {
                const double carrier = centred(input, centre + line.frequency / phases);
                const double distance = std::abs(carrier - frequency);
                if (distance >= nearest && distance <= furthest) {
                    strongest = line.coherence;
                    found = StrongLine{carrier, phases};
                }
            }
            if (line.coherence > clearLine) {
                break;
            }
        }
    }
    return found;
}

// The neighbour at `carrier` (Hz) with the timing that leaves the least of it, on a grid a
// sixteenth of a symbol apart, refined between its neighbours; none unless rebuilding it takes
// most of it out.
std::optional<NeighbourCanceller::Neighbour> rebuiltAt(std::span<const float> input, double carrier,
                                                       int phases) {
    constexpr double takenOut = 0.9;  // of its power, at least
    constexpr int steps = 16;
    std::array<double, steps> left{};
    for (int k = 0; k < steps; ++k) {
        left[static_cast<std::size_t>(k)] =
            leftOver(input, carrier, k * symbolLength / steps, phases);
    }
    const auto best = static_cast<int>(std::min_element(left.begin(), left.end()) - left.begin());
    const double before = left[static_cast<std::size_t>((best + steps - 1) % steps)];
    const double at = left[static_cast<std::size_t>(best)];
    const double after = left[static_cast<std::size_t>((best + 1) % steps)];
    const double curvature = before - 2.0 * at + after;
    const double shift = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    const NeighbourCanceller::Neighbour neighbour{carrier, (best + shift) * symbolLength / steps,
                                                  phases};
    NeighbourCanceller canceller(neighbour);
    std::vector<float> cleaned;
    canceller.process(input, cleaned);
    const double rest = meanPower(cleaned, carrier, SignalTuner::Channel::Text);
    const double whole =
        meanPower(input.first(cleaned.size()), carrier, SignalTuner::Channel::Text);
    if (rest > (1.0 - takenOut) * whole) {
        return std::nullopt;
    }
    return neighbour;
}

}  // namespace

NeighbourCanceller::NeighbourCanceller(const Neighbour& neighbour)
    : frequency(neighbour.frequency),
      timing(neighbour.timing),
      phases(neighbour.phases),
      hopLength(std::lround(2.0 * symbolLength)),
      window(static_cast<std::size_t>(2 * hopLength)),
      down(radiansPerSample(neighbour.frequency)),
      up(radiansPerSample(neighbour.frequency)),
      firstSymbol(static_cast<int64_t>(std::floor(-timing / symbolLength)) - 1) {
    // Periodic: windows a hop apart add up to one.
    for (std::size_t i = 0; i < window.size(); ++i) {
        window[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(window.size())));
    }
}

int64_t NeighbourCanceller::lag() {
    const int64_t hop = std::lround(2.0 * symbolLength);
    return 2 * hop + static_cast<int64_t>(std::ceil(2.0 * symbolLength)) + 2;
}

bool NeighbourCanceller::ready(int64_t hop, int64_t available) const {
    // The symbols whose pulses reach into the hop's second window are all decided by then.
    return available >=
           (hop + 2) * hopLength + static_cast<int64_t>(std::ceil(2.0 * symbolLength)) + 2;
}

void NeighbourCanceller::process(std::span<const float> input, std::vector<float>& output) {
    std::vector<float> own;
    cancelOwn(input, own);
    giveOut(own, output);
}

void NeighbourCanceller::finish(std::vector<float>& output) {
    std::vector<float> own;
    finishOwn(own);
    watchedFrom.reset();
    giveOut(own, output);
    if (beyond) {
        std::vector<float> rest;
        beyond->finish(rest);
        append(rest, output);
    }
}

void NeighbourCanceller::lookBeyond(int64_t from, double frequency, Reach reach) {
    if (!beyond && !watchedFrom) {
        watchedFrom = std::max(from, ownEmitted);
        signalFrequency = frequency;
        beyondReach = reach;
    }
}

void NeighbourCanceller::giveOut(std::span<const float> own, std::vector<float>& output) {
    while (!own.empty()) {
        // Up to where the second neighbour is looked for, at the same output index however
        // the input is split.
        std::size_t length = own.size();
        if (watchedFrom) {
            const int64_t lookAt = *watchedFrom + watchedLength();
            length = static_cast<std::size_t>(
                std::clamp<int64_t>(lookAt - ownEmitted, 1, static_cast<int64_t>(length)));
        }
        const std::span<const float> part = own.first(length);
        if (beyond) {
            std::vector<float> cleaned;
            beyond->process(part, cleaned);
            append(cleaned, output);
        } else {
            emitted += static_cast<int64_t>(part.size());
            output.insert(output.end(), part.begin(), part.end());
        }
        watchBeyond(part);
        ownEmitted += static_cast<int64_t>(part.size());
        own = own.subspan(length);
    }
}

void NeighbourCanceller::append(std::span<const float> samples, std::vector<float>& output) {
    const auto dropped = std::min<int64_t>(beyondSkipped, static_cast<int64_t>(samples.size()));
    beyondSkipped -= dropped;
    const auto kept = samples.subspan(static_cast<std::size_t>(dropped));
    emitted += static_cast<int64_t>(kept.size());
    output.insert(output.end(), kept.begin(), kept.end());
}

int64_t NeighbourCanceller::watchedLength() {
    // Half a second of the second neighbour is enough to measure it.
    constexpr double lookedForAfter = 0.5;  // s
    return std::lround(lookedForAfter * inputRate);
}

void NeighbourCanceller::watchBeyond(std::span<const float> part) {
    if (!watchedFrom) {
        return;
    }
    const auto skipped = static_cast<std::size_t>(
        std::clamp<int64_t>(*watchedFrom - ownEmitted, 0, static_cast<int64_t>(part.size())));
    watched.insert(watched.end(), part.begin() + static_cast<std::ptrdiff_t>(skipped), part.end());
    if (static_cast<int64_t>(watched.size()) < watchedLength()) {
        return;
    }
    watchedFrom.reset();
    const std::vector<float> heard = std::move(watched);
    watched = {};
    const std::optional<Neighbour> second = find(heard, signalFrequency, beyondReach);
    if (!second || (second->frequency - signalFrequency) * (frequency - signalFrequency) >= 0.0) {
        return;
    }
    // The output given so far stays as it was: the second's output starts after it.
    beyond = std::make_unique<NeighbourCanceller>(*second);
    std::vector<float> cleaned;
    beyond->process(heard, cleaned);
    beyondSkipped = beyond->pending();
}

void NeighbourCanceller::cancelOwn(std::span<const float> input, std::vector<float>& output) {
    const std::size_t from = mixed.size();
    heldInput.insert(heldInput.end(), input.begin(), input.end());
    mixed.resize(heldInput.size());
    std::transform(input.begin(), input.end(), mixed.begin() + static_cast<std::ptrdiff_t>(from),
                   [](float v) { return std::complex<float>(v, 0.0f); });
    down.mixDown(std::span(mixed).subspan(from));
    given += static_cast<int64_t>(input.size());
    decideUntil(given);
    while (ready(nextHop, given)) {
        emitHop(output);
    }
    dropHeld();
}

void NeighbourCanceller::finishOwn(std::vector<float>& output) {
    const int64_t end = given;
    const std::size_t before = output.size();
    const int64_t hopsEmitted = nextHop * hopLength;
    const std::vector<float> silence(static_cast<std::size_t>(lag() + hopLength), 0.0f);
    cancelOwn(silence, output);
    output.resize(before + static_cast<std::size_t>(std::max<int64_t>(end - hopsEmitted, 0)));
}

void NeighbourCanceller::decideUntil(int64_t position) {
    for (;;) {
        const int64_t symbol = firstSymbol + static_cast<int64_t>(decisions.size());
        const double centre = timing + static_cast<double>(symbol) * symbolLength;
        if (centre + symbolLength >= static_cast<double>(position)) {
            return;
        }
        std::complex<double> matched{};
        const auto first = std::max<int64_t>(static_cast<int64_t>(std::ceil(centre - symbolLength)),
                                             std::max<int64_t>(held, 0));
        const auto last = static_cast<int64_t>(std::floor(centre + symbolLength));
        for (int64_t n = first; n <= last; ++n) {
            matched += std::complex<double>(mixed[static_cast<std::size_t>(n - held)]) *
                       pulse(static_cast<double>(n) - centre);
        }
        // A symbol whose matched output stands far under the carrier's recent level is none:
        // the neighbour's carrier rises or fades there (a symbol between two of the other sign
        // still gives half the level).
        if (phases == 2) {
            decideBinary(matched);
        } else {
            decideQuaternary(matched);
        }
    }
}

void NeighbourCanceller::decideBinary(std::complex<double> matched) {
    const double level = std::sqrt(std::abs(poweredAverage));
    poweredAverage += (matched * matched - poweredAverage) / referenceSymbols;
    std::complex<double> phase = std::sqrt(poweredAverage);
    if (std::abs(phase) > 0.0) {
        phase /= std::abs(phase);
        reference = std::real(phase * std::conj(reference)) < 0.0 ? -phase : phase;
    }
    const double along = std::real(matched * std::conj(reference));
    decisions.emplace_back(std::abs(along) < absentShare * level ? 0.0 : along < 0.0 ? -1.0 : 1.0);
}

void NeighbourCanceller::decideQuaternary(std::complex<double> matched) {
    const double level = std::sqrt(std::sqrt(std::abs(poweredAverage)));
    const std::complex<double> squared = matched * matched;
    poweredAverage += (squared * squared - poweredAverage) / referenceSymbols;
    std::complex<double> phase = std::pow(poweredAverage, 0.25);
    if (std::abs(phase) > 0.0) {
        // Of the four fourth roots, the one nearest the reference so far.
        phase /= std::abs(phase);
        std::complex<double> nearest = phase;
        for (const std::complex<double> turn :
             {std::complex<double>(0.0, 1.0), {-1.0, 0.0}, std::complex<double>(0.0, -1.0)}) {
            if (std::abs(phase * turn - reference) < std::abs(nearest - reference)) {
                nearest = phase * turn;
            }
        }
        reference = nearest;
    }
    const std::complex<double> along = matched * std::conj(reference);
    if (std::abs(along) < absentShare * level) {
        decisions.emplace_back(0.0);
    } else if (std::abs(along.real()) >= std::abs(along.imag())) {
        decisions.emplace_back(along.real() < 0.0 ? -1.0 : 1.0);
    } else {
        decisions.emplace_back(0.0, along.imag() < 0.0 ? -1.0 : 1.0);
    }
}

std::complex<double> NeighbourCanceller::shape(int64_t n) const {
    const auto k =
        static_cast<int64_t>(std::floor((static_cast<double>(n) - timing) / symbolLength));
    std::complex<double> sum = 0.0;
    for (int64_t symbol : {k, k + 1}) {
        const int64_t index = symbol - firstSymbol;
        if (index < 0 || index >= static_cast<int64_t>(decisions.size())) {
            continue;
        }
        const double centre = timing + static_cast<double>(symbol) * symbolLength;
        sum += decisions[static_cast<std::size_t>(index)] * pulse(static_cast<double>(n) - centre);
    }
    return sum;
}

std::complex<double> NeighbourCanceller::fitGain(int64_t windowIndex) const {
    std::complex<double> correlation{};
    double energy = 0.0;
    const int64_t start = windowIndex * hopLength;
    for (int64_t i = 0; i < 2 * hopLength; ++i) {
        const int64_t n = start + i;
        if (n < std::max<int64_t>(held, 0)) {
            continue;
        }
        const std::complex<double> rebuilt = shape(n);
        const std::complex<double> weighted =
            std::conj(rebuilt) * window[static_cast<std::size_t>(i)];
        correlation += std::complex<double>(mixed[static_cast<std::size_t>(n - held)]) * weighted;
        energy += std::real(rebuilt * weighted);
    }
    return energy > 0.0 ? correlation / energy : std::complex<double>{};
}

void NeighbourCanceller::emitHop(std::vector<float>& output) {
    if (nextHop == 0) {
        previousGain = fitGain(-1);
    }
    const std::complex<double> gain = fitGain(nextHop);
    const int64_t start = nextHop * hopLength;
    std::vector<std::complex<float>> rebuilt(static_cast<std::size_t>(hopLength));
    for (int64_t i = 0; i < hopLength; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const std::complex<double> blended =
            previousGain * window[at + static_cast<std::size_t>(hopLength)] + gain * window[at];
        rebuilt[at] = std::complex<float>(blended * shape(start + i));
    }
    up.mixUp(rebuilt);
    for (int64_t i = 0; i < hopLength; ++i) {
        const float input = heldInput[static_cast<std::size_t>(start + i - held)];
        output.push_back(input - 2.0f * rebuilt[static_cast<std::size_t>(i)].real());
    }
    previousGain = gain;
    ++nextHop;
}

void NeighbourCanceller::dropHeld() {
    // Kept: the next hop's first window on, and the next symbol's pulse.
    const int64_t symbol = firstSymbol + static_cast<int64_t>(decisions.size());
    const double centre = timing + static_cast<double>(symbol) * symbolLength;
    const int64_t keepFrom = std::min<int64_t>(
        (nextHop - 1) * hopLength, static_cast<int64_t>(std::floor(centre - symbolLength)) - 1);
    const int64_t drop = keepFrom - held;
    if (drop < 8 * hopLength) {
        return;
    }
    heldInput.erase(heldInput.begin(), heldInput.begin() + static_cast<std::ptrdiff_t>(drop));
    mixed.erase(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(drop));
    held = keepFrom;
}

std::optional<NeighbourCanceller::Neighbour> NeighbourCanceller::find(std::span<const float> input,
                                                                      double frequency,
                                                                      Reach reach) {
    // So much stronger through its own channel that its skirt in the signal's outweighs the
    // signal's own edges.
    constexpr double stronger = 30.0;  // 15 dB
    const std::optional<StrongLine> line = strongLineBeside(input, frequency, reach);
    if (!line) {
        return std::nullopt;
    }
    const double carrier = line->carrier;
    // Nor as strong as far out on the other side: that is the signal's own spectrum, the two
    // tones of a faster signal's idle.
    const double power = meanPower(input, carrier, SignalTuner::Channel::Text);
    if (power < stronger * meanPower(input, frequency, SignalTuner::Channel::Text) ||
        power <
            stronger * meanPower(input, 2.0 * frequency - carrier, SignalTuner::Channel::Text)) {
        return std::nullopt;
    }
    // A QPSK signal's idle raises a squared line as well: rebuilt as BPSK, it is taken out
    // only in part, and is tried as QPSK then.
    std::optional<Neighbour> neighbour = rebuiltAt(input, carrier, line->phases);
    if (!neighbour && line->phases == 2) {
        neighbour = rebuiltAt(input, carrier, 4);
    }
    if (!neighbour) {
        return std::nullopt;
    }
    NeighbourCanceller canceller(*neighbour);
    std::vector<float> cleaned;
    canceller.process(input, cleaned);
    // A steady carrier is the notch's to take out: a neighbour's phase turns.
    if (!canceller.turns()) {
        return std::nullopt;
    }
    // Beyond the skirt's usual reach the skirt in the signal's channel is weak beside a signal
    // there: a channel that loses most of its power with the neighbour held its skirt alone (a
    // decoder measured on the skirt before the signal started).
    constexpr double keptShare = 0.5;
    if (std::abs(neighbour->frequency - frequency) > skirtReach.furthest &&
        meanPower(cleaned, frequency, SignalTuner::Channel::Text) <
            keptShare *
                meanPower(input.first(cleaned.size()), frequency, SignalTuner::Channel::Text)) {
        return std::nullopt;
    }
    return neighbour;
}

bool NeighbourCanceller::turns() const {
    // A PSK31 signal turns at every idle symbol, and at least at every few of its text's; a
    // steady carrier at no more than the few its noise turns.
    constexpr double turningShare = 0.1;
    std::complex<double> last{};
    int turned = 0;
    int keyed = 0;
    for (const std::complex<double> decision : decisions) {
        if (decision == std::complex<double>{}) {
            continue;
        }
        turned += last != std::complex<double>{} && decision != last ? 1 : 0;
        ++keyed;
        last = decision;
    }
    return turned > turningShare * keyed;
}

#include "band/SignalDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include <liquid/liquid.h>

#include "band/BandFinder.h"
#include "band/BlockFilter.h"
#include "band/CarrierEstimator.h"
#include "band/ModeDecision.h"
#include "band/RateDetector.h"

namespace {

constexpr int16_t chainCentre = 1000;  // Hz, the integer centre every chain is given
constexpr double afcSeconds = 0.5;
constexpr double leadSymbols = 3.125;      // of input before the onset given to the chain
constexpr int startPhases = 3;             // chains per mode, started a third of a symbol apart
constexpr double holdSeconds = 5.0;        // longer than a carrier's end takes to be known
constexpr double decidingSymbols = 375.0;  // of a signal heard before its mode is chosen
// Heard this long, a signal whose steps fit no mode clearly best is given the mode whose text
// scores best; before, it waits for more steps (a weak signal's first seconds may not tell).
constexpr double patientSymbols = 1500.0;
// A carrier heard live has surely lasted until this long before the input given so far.
constexpr double sureSeconds = 4.0;
constexpr double clearBpskCoherence = 0.8;    // of the squared line: BPSK beyond doubt
constexpr double idlePreambleSymbols = 40.0;  // a transmitter's idle before its text, at most
// Of a QPSK carrier's fourth-power line over another through its own channel, where the line
// first chosen is the more likely: the heights scatter near the threshold.
constexpr double clearlyHigher = 1.3;
// A character whose last symbols (the two bits that end it and before) hold little more than
// the noise's power came of a quiet gap between two overs, too short for the finder to see the
// carrier end.
constexpr double gapSymbols = 16.0;
constexpr double gapOverNoise = 1.5;
// Live, a character whose last few symbols hold under twice the noise's power was ended by the
// noise after the carrier's end: over 4 symbols for one ended just after it, over 8 (a steadier
// measure) for one made of the noise alone. A real character near the threshold holds some two
// to four times the noise there.
constexpr std::array endingSymbols{4.0, 8.0};
constexpr double endingOverNoise = 2.0;
constexpr double envelopeSeconds = 6.0;  // of baseband power kept to find the carrier's end
// The AFC: a noise bandwidth that follows a drift of 1 Hz per minute within some 0.03 Hz, and a
// pull far less than the distance of a neighbour's lines (half a baud beyond its own edge).
constexpr double afcNoiseBandwidth = 0.16;  // Hz
constexpr double afcPullBauds = 0.3;        // of the symbol rate either side of the first measure
constexpr std::size_t longestLine = 200;    // characters; a longer line is cut here
constexpr double quietShare = 0.1;          // of the carrier's power: a gap after it
// Baseband values over which the power is smoothed to find the carrier's end (46 ms at
// 31.25 baud).
constexpr std::size_t envelopeSmoothing = 32;
constexpr std::size_t sideBySideSamples = 8192;  // of input, for chains run side by side
// A signal alone holds nearly all its power within the narrower channel, noise some 60 % of it;
// a neighbour whose spectrum reaches into the edges of the wider one adds far more.
constexpr double crowdedRatio = 3.5;
// The chain's matched filter and symbol timing add two symbols of their own.
constexpr double chainSymbols = 2.0;
// Steps a chain makes while its gain and symbol clock settle on the carrier's first symbols:
// they fit no mode, and the idle preamble that follows fits every mode alike.
constexpr double settlingSymbols = 8.0;
// Characters by which another start's chain must be confirmed more than the best-timed one's: near
// the threshold two of three may both garble the first characters.
constexpr int clearlyMoreConfirmed = 2;

// Halfway between the median power of the quiet values and that of the carrier's, taking the
// quiet level as 0 when too few quiet values are known.
double median(std::vector<float> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return static_cast<double>(*middle);
}

double halfway(const std::vector<float>& quiet, const std::vector<float>& carrier,
               std::size_t fewest) {
    const double low = quiet.size() >= fewest ? median(quiet) : 0.0;
    return 0.5 * (low + median(carrier));
}

// The largest sum of `length` consecutive values.
double strongestSum(std::span<const float> values, std::size_t length) {
    double sum = 0.0;
    double strongest = 0.0;
    for (std::size_t n = 0; n < values.size(); ++n) {
        sum += values[n];
        if (n >= length) {
            sum -= values[n - length];
        }
        strongest = std::max(strongest, sum);
    }
    return strongest;
}

// Letters, digits and blanks score, control characters and bytes above 127 cost: the decode
// of a signal in the wrong mode is mostly made of rare codes.
int characterScore(uint8_t value) {
    if (std::isalnum(value) != 0 || value == ' ') {
        return 1;
    }
    if (value == '\n' || value == '\r' || (value > ' ' && value < 127)) {
        return 0;
    }
    return -3;
}

// The carrier is measured through a channel narrower than the chain's: a neighbour's skirt
// that the chain's channel lets in (a stronger signal 40 Hz away) spreads its squared and
// fourth-power spectra over the carrier's search range and can outweigh the signal's own line.
// Kaiser low-pass of +-0.6 baud over 12 symbols, at about 22 values per symbol.
constexpr double measuredHalfWidthBauds = 0.6;
constexpr double measuringFilterSymbols = 12.0;
constexpr float measuringStopBand = 60.0f;  // dB

// The design's taps, made once for each length and cut-off: a Kaiser design of some 265 taps
// costs more than running the first seconds through it, and the finder waits for a signal being
// measured.
const std::vector<float>& measuringTaps(unsigned length, float cutOff) {
    static std::mutex lock;
    static std::map<std::pair<unsigned, float>, std::vector<float>> designs;
    std::lock_guard<std::mutex> guard(lock);
    std::vector<float>& taps = designs[{length, cutOff}];
    if (taps.empty()) {
        taps.resize(length);
        liquid_firdes_kaiser(length, cutOff, measuringStopBand, 0.0f, taps.data());
    }
    return taps;
}

std::vector<std::complex<float>> narrowed(std::span<const std::complex<float>> values,
                                          double valuesPerSymbol) {
    const auto length = static_cast<unsigned>(measuringFilterSymbols * valuesPerSymbol) | 1u;
    if (values.size() <= length) {
        return {values.begin(), values.end()};
    }
    BlockFilter filter(
        measuringTaps(length, static_cast<float>(measuredHalfWidthBauds / valuesPerSymbol)), 1.0f);
    std::vector<std::complex<float>> out(values.size());
    filter.execute(values, out.data());
    out.erase(out.begin(), out.begin() + length);
    return out;
}

// The values divided by the square root of their mean power over `length` values around each:
// a fading signal's slow swings of level levelled out, its symbols' own shape kept.
std::vector<std::complex<float>> levelled(std::span<const std::complex<float>> values,
                                          std::size_t length) {
    std::vector<double> cumulative(values.size() + 1, 0.0);
    for (std::size_t n = 0; n < values.size(); ++n) {
        cumulative[n + 1] = cumulative[n] + std::norm(values[n]);
    }
    std::vector<std::complex<float>> out(values.size());
    for (std::size_t n = 0; n < values.size(); ++n) {
        const std::size_t from = n >= length / 2 ? n - length / 2 : 0;
        const std::size_t to = std::min(values.size(), from + length);
        const double mean = (cumulative[to] - cumulative[from]) / static_cast<double>(to - from);
        out[n] = mean > 0.0 ? values[n] / static_cast<float>(std::sqrt(mean)) : values[n];
    }
    return out;
}

// The sum of d^4 / |d|^3 over the products d = z[n] conj(z[n - lag]) of values a symbol
// apart: the phase steps between QPSK symbols with their quarter turns removed. Its phase is
// four times the turn a carrier offset adds per lag, its size how well the steps fall on the
// grid.
std::complex<double> stepLine(std::span<const std::complex<float>> values, std::size_t lag) {
    std::complex<double> sum{};
    for (std::size_t n = lag; n < values.size(); ++n) {
        const std::complex<double> step =
            std::complex<double>(values[n]) * std::conj(std::complex<double>(values[n - lag]));
        const double size = std::abs(step);
        if (size <= 0.0) {
            continue;
        }
        const std::complex<double> squared = step * step;
        sum += squared * squared / (size * size * size);
    }
    return sum;
}

}  // namespace

SignalDecoder::SignalDecoder(const AlphabetTables& tables, const Settings& settings,
                             double frequency, int64_t firstSample, int64_t onset)
    : tables(tables),
      settings(settings),
      approximate(frequency),
      given(frequency),
      firstSample(firstSample),
      inputAt(firstSample),
      carrierStart(onset) {
    for (std::size_t k = 0; k < tries.size(); ++k) {
        tries[k] = k < measuredTry    ? std::min(acquisitionSeconds[k], settings.measuredAfter)
                   : k == measuredTry ? settings.measuredAfter
                                      : acquisitionSeconds[k];
    }
    useRate(settings.mode ? settings.mode->rate : SymbolRate::Baud31);
}

int64_t SignalDecoder::acquiredBy() const {
    return std::max(carrierStart, firstSample) + SignalTuner::delayFor(ModeProfile::slowestRate) +
           static_cast<int64_t>(tries[attempt] * SignalTuner::inputRate);
}

void SignalDecoder::process(std::span<const float> input, std::vector<TextFragment>& out) {
    if (settings.told) {
        lookAroundUntil(inputAt + static_cast<int64_t>(input.size()));
    }
    if (!canceller && neighbourFrom) {
        watchForNeighbour(input, out);
        return;
    }
    inputAt += static_cast<int64_t>(input.size());
    if (!canceller) {
        take(input, out);
        return;
    }
    std::vector<float> cleaned;
    canceller->process(input, cleaned);
    takeCleaned(cleaned, out);
}

void SignalDecoder::takeCleaned(std::vector<float>& cleaned, std::vector<TextFragment>& out) {
    const auto dropped = std::min(passedRaw, static_cast<int64_t>(cleaned.size()));
    passedRaw -= dropped;
    take(std::span(cleaned).subspan(static_cast<std::size_t>(dropped)), out);
}

void SignalDecoder::lookAroundUntil(int64_t end) {
    // Told, the finder watches the centre alone: a neighbour that comes on later is looked for
    // here, every few seconds at fixed input positions. Beside a faster signal the skirt's
    // reach holds the tones of its own idle.
    constexpr double lookEvery = 2.0;  // s
    const auto every = static_cast<int64_t>(lookEvery * SignalTuner::inputRate);
    if (!tuner) {
        nextLookAround = firstSample + every;
        return;
    }
    while (nextLookAround < end) {
        if (!cancelsBothSides() && profile.rate == SymbolRate::Baud31) {
            expectNeighbour(nextLookAround);
        }
        nextLookAround += every;
    }
}

void SignalDecoder::expectNeighbour(int64_t from) {
    if (canceller) {
        canceller->lookBeyond(from - cancellerFrom, frequency(), neighbourReach());
    } else if (!neighbourFrom) {
        neighbourFrom = std::max(from, inputAt);
        besideNeighbourAt = frequency();
    }
}

void SignalDecoder::watchForNeighbour(std::span<const float> input,
                                      std::vector<TextFragment>& out) {
    // Half a second of the neighbour is enough to measure it, and little of the text is lost
    // to it meanwhile.
    constexpr double lookedForAfter = 0.5;  // s
    const int64_t start = inputAt;
    const int64_t lookAt =
        *neighbourFrom + static_cast<int64_t>(lookedForAfter * SignalTuner::inputRate);
    const auto before = static_cast<std::size_t>(
        std::clamp<int64_t>(lookAt - start, 0, static_cast<int64_t>(input.size())));
    const auto kept = static_cast<std::size_t>(
        std::clamp<int64_t>(*neighbourFrom - start, 0, static_cast<int64_t>(before)));
    neighbourInput.insert(neighbourInput.end(), input.begin() + static_cast<std::ptrdiff_t>(kept),
                          input.begin() + static_cast<std::ptrdiff_t>(before));
    inputAt += static_cast<int64_t>(before);
    take(input.first(before), out);
    if (before == input.size() && start + static_cast<int64_t>(before) < lookAt) {
        return;
    }
    neighbourFrom.reset();
    const std::vector<float> heard = std::move(neighbourInput);
    neighbourInput = {};
    // Not while the rate is measured: the first seconds are looked at as a whole then.
    const std::optional<NeighbourCanceller::Neighbour> neighbour =
        tuner && !canceller ? NeighbourCanceller::find(heard, besideNeighbourAt, neighbourReach())
                            : std::nullopt;
    if (neighbour) {
        // The tuner has had that input as it was: the canceller's output starts after it.
        canceller = std::make_unique<NeighbourCanceller>(*neighbour);
        cancellerFrom = inputAt - static_cast<int64_t>(heard.size());
        std::vector<float> cleaned;
        canceller->process(heard, cleaned);
        passedRaw = canceller->pending();
        // Back to where the carrier stood before the neighbour drew the loop toward it.
        if (tracker) {
            centreLoopOn(besideNeighbourAt);
            tuner->setFrequency(besideNeighbourAt);
        }
    }
    process(input.subspan(before), out);
}

void SignalDecoder::centreLoopOn(double carrier) {
    tracker.emplace(
        FrequencyTracker::Settings{afcSeconds, afcNoiseBandwidth, afcPullBauds * profile.baud()},
        carrier, carrier);
}

void SignalDecoder::take(std::span<const float> input, std::vector<TextFragment>& out) {
    if (tuner) {
        run(input, out, true);
        return;
    }
    acquisitionInput.insert(acquisitionInput.end(), input.begin(), input.end());
    // Counting what the canceller holds back: the tries come at the same input positions.
    const int64_t heard = firstSample + static_cast<int64_t>(acquisitionInput.size()) +
                          (canceller ? canceller->pending() : 0);
    feedEarly(input, heard);
    if (heard < acquiredBy()) {
        return;
    }
    // The latest try the input reaches; a try not taken leaves the next.
    while (attempt + 1 < tries.size()) {
        ++attempt;
        if (heard < acquiredBy()) {
            --attempt;
            break;
        }
    }
    const bool last = attempt >= measuredTry;
    // Not taken early, it waits for the next try; a told signal seen to start later waits
    // from there.
    if (!acquire(last, true, out) && !last) {
        ++attempt;
    }
    if (tuner) {
        earlyCopy.reset();
    }
}

void SignalDecoder::feedEarly(std::span<const float> input, int64_t heard) {
    // Beside a neighbour (or told, where the onset may be a neighbour's skirt) the measure looks
    // at more than the first seconds' lines: no early copy there.
    if (heldToGiven() || neighbourFrom) {
        earlyCopy.reset();
    }
    std::vector<TextFragment> unshown;
    if (earlyCopy) {
        earlyCopy->setNoiseDensity(noiseDensity);
        earlyCopy->process(input, unshown);
        return;
    }
    const int64_t earlyAt = std::max(carrierStart, firstSample) +
                            SignalTuner::delayFor(ModeProfile::slowestRate) +
                            static_cast<int64_t>(earlySeconds * SignalTuner::inputRate);
    if (!settings.early || earlyStarted || heldToGiven() || settings.besideStronger ||
        neighbourFrom || heard < earlyAt) {
        return;
    }
    earlyStarted = true;
    Settings copied = settings;
    copied.early = false;
    copied.measuredAfter = earlySeconds;
    earlyCopy = std::make_unique<SignalDecoder>(tables, copied, given, firstSample, carrierStart);
    earlyCopy->setNoiseDensity(noiseDensity);
    earlyCopy->process(acquisitionInput, unshown);
}

bool SignalDecoder::clearEarly() const {
    // A line that stands clear after fewer symbols than this may be a slower signal's
    // harmonic; a faster rate waits while some sign of a slower rate's line shows.
    // A told signal may stand behind a neighbour's skirt: its onset is looked for on the
    // longer window.
    const auto rate = static_cast<std::size_t>(profile.rate);
    if (heldToGiven() || rateLines[rate] < RateDetector::structured ||
        tries[attempt] * profile.rateMultiple() < clearAcquisitionSeconds) {
        return false;
    }
    return std::all_of(rateLines.begin(), rateLines.begin() + static_cast<std::ptrdiff_t>(rate),
                       [](double line) { return line < RateDetector::suggested; });
}

double SignalDecoder::toldAround() const {
    // A told carrier is looked for within reach of the frequency told, however far a first
    // measure moved the channel; a found one may lie beyond the finder's estimate (which can
    // sit on a hump of the spectrum, half a baud off).
    return heldToGiven() ? given - approximate : 0.0;
}

double SignalDecoder::searchReach() const {
    // At the faster rates the finder may place a BPSK carrier on one of the humps of its
    // spectrum, half a baud off (at 31.25 baud its window holds both). No wider than needed:
    // a strong neighbour's lines lie beyond.
    const double reach = settings.reach * profile.rateMultiple();
    return profile.rateMultiple() > 1 ? std::max(reach, 0.6 * profile.baud()) : reach;
}

void SignalDecoder::useRate(SymbolRate rate) {
    profile.rate = rate;
    decimation = SignalTuner::decimationFor(profile.rate);
    tunerDelay = SignalTuner::delayFor(profile.rate);
    basebandRate = SignalTuner::inputRate / decimation;
    symbolLength = profile.samplesPerSymbol();
}

std::vector<std::complex<float>> SignalDecoder::probe(SymbolRate rate) {
    useRate(rate);
    return channelled(rate, approximate, measuringWidth());
}

std::vector<std::complex<float>> SignalDecoder::channelled(SymbolRate rate, double centre,
                                                           SignalTuner::Channel width) const {
    SignalTuner tuner(centre, ModeProfile::carrierFrequency(chainCentre), rate, width);
    std::vector<std::complex<float>> values;
    tuner.filter(acquisitionInput, values);
    return values;
}

void SignalDecoder::sideBySide(std::size_t tasks,
                               const std::function<void(std::size_t)>& task) const {
    if (settings.pool) {
        settings.pool->forEach(tasks, task);
        return;
    }
    for (std::size_t k = 0; k < tasks; ++k) {
        task(k);
    }
}

std::vector<std::complex<float>> SignalDecoder::probeRates() {
    // Each rate's own channel: a signal's power envelope dips at its symbol boundaries, so it
    // holds a line at its own symbol rate and, through a channel of another rate's width, none
    // at that rate.
    rateLines = {};
    if (settings.mode) {
        lineClear = true;
        std::vector<std::complex<float>> values = probe(settings.mode->rate);
        rateLines[static_cast<std::size_t>(profile.rate)] =
            RateDetector::significance(fromOnset(values), basebandRate, profile.baud());
        return values;
    }
    constexpr std::array rates{SymbolRate::Baud31, SymbolRate::Baud63, SymbolRate::Baud125};
    std::array<std::vector<std::complex<float>>, rates.size()> values;
    std::array<double, rates.size()> lines{};
    // The fastest rate's channel (the most values) first, so that the others end beside it.
    sideBySide(rates.size(), [&](std::size_t n) {
        const std::size_t k = rates.size() - 1 - n;
        Probe& probe = probes[k];
        refresh(probe, rates[k], SignalTuner::Channel::Measuring);
        values[k] = probe.values;
        const unsigned factor = SignalTuner::decimationFor(rates[k]);
        const auto first = static_cast<std::size_t>(std::clamp<int64_t>(
            (carrierStart - firstSample + SignalTuner::delayFor(rates[k])) / factor, 0,
            static_cast<int64_t>(values[k].size())));
        lines[k] = RateDetector::rateSignificance(std::span(values[k]).subspan(first),
                                                  SignalTuner::inputRate / factor,
                                                  ModeProfile::multipleOf(rates[k]));
    });
    // A slower signal's envelope also holds lines at the multiples of its baud, so a faster
    // rate's line counts only when no slower rate shows one.
    std::vector<std::complex<float>> best;
    SymbolRate bestRate = SymbolRate::Baud31;
    double strongest = -1.0;
    rateLines = lines;
    for (std::size_t k = 0; k < rates.size(); ++k) {
        if (strongest < RateDetector::structured && lines[k] > strongest) {
            strongest = lines[k];
            bestRate = rates[k];
            best = std::move(values[k]);
        }
    }
    lineClear = strongest >= RateDetector::structured;
    lineSeen = strongest >= RateDetector::suggested;
    useRate(bestRate);
    return best;
}

void SignalDecoder::refresh(Probe& probe, SymbolRate rate, SignalTuner::Channel width) const {
    if (!probe.tuner || probe.frequency != approximate || probe.rate != rate) {
        probe.tuner = std::make_unique<SignalTuner>(
            approximate, ModeProfile::carrierFrequency(chainCentre), rate, width);
        probe.frequency = approximate;
        probe.rate = rate;
        probe.filtered = 0;
        probe.values.clear();
    }
    probe.tuner->filter(std::span(acquisitionInput).subspan(probe.filtered), probe.values);
    probe.filtered = acquisitionInput.size();
}

std::span<const std::complex<float>> SignalDecoder::fromOnset(
    std::span<const std::complex<float>> values) const {
    const auto first = static_cast<std::size_t>(
        std::clamp<int64_t>((carrierStart - firstSample + tunerDelay) / decimation, 0,
                            static_cast<int64_t>(values.size())));
    return values.subspan(first);
}

std::span<const std::complex<float>> SignalDecoder::measuredPart(
    std::span<const std::complex<float>> values) const {
    // On the carrier only: from the onset on, over the seconds that a signal with a line at its
    // baud is measured on (a strong neighbour's skirt weighs more in a longer window).
    std::span<const std::complex<float>> measured = fromOnset(values);
    const auto length = static_cast<std::size_t>(tries[measuredTry] * basebandRate);
    const auto preamble = static_cast<std::size_t>(idlePreambleSymbols * symbolLength / decimation);
    if (crowded && measured.size() >= preamble + length) {
        // Beside a neighbour, the products of the idle preamble's tones with the neighbour's
        // raise lines of their own between the two: measured on what follows the preamble,
        // where as many seconds follow it.
        measured = measured.subspan(preamble);
    }
    return measured.first(std::min(measured.size(), length));
}

SignalDecoder::Measurement SignalDecoder::measure(std::span<const std::complex<float>> values,
                                                  bool centred) const {
    const std::span<const std::complex<float>> measured = measuredPart(values);
    Measurement result;
    // The squared line is also looked for through the narrower channel where the channel is
    // centred near the carrier (a told one, or one measured once already; a found one may sit
    // on a hump of its spectrum): the narrowing keeps it, where a QPSK signal's fourth-power
    // line blurs.
    const bool narrowable = profile.rateMultiple() == 1 && (centred || heldToGiven());
    if (settings.mode) {
        // The mode given, a QPSK signal's fourth-power line too: blurred through the narrow
        // channel, it still stands highest there, where through the wide one the products of a
        // stronger neighbour's skirt and the signal (a neighbour 11 dB stronger 46 Hz away) can
        // raise lines over it within the told range.
        result.qpsk = settings.mode->modulation != ModulationMode::Bpsk;
        result.offset = givenModeOffset(
            result.qpsk, narrowable ? narrowed(measured, symbolLength / decimation) : measured,
            measured);
    } else {
        CarrierEstimator::Estimate estimate =
            CarrierEstimator::estimate(measured, basebandRate, searchReach(), toldAround());
        result.qpsk = estimate.qpsk;
        result.offset = estimate.offset;
        result.surelyBpsk =
            estimate.coherence2 > clearBpskCoherence && clearlyBpskLevelled(measured);
        if (narrowable) {
            // A BPSK signal beside a strong neighbour may look like QPSK through the wide one;
            // through the narrow one its squared line stands beyond doubt.
            const std::vector<std::complex<float>> narrow =
                narrowed(measured, symbolLength / decimation);
            const CarrierEstimator::Estimate clear =
                CarrierEstimator::estimate(narrow, basebandRate, searchReach(), toldAround());
            if (clear.coherence2 > clearBpskCoherence && clearlyBpskLevelled(narrow)) {
                result.qpsk = false;
                result.offset = clear.offset;
            }
        }
    }
    double sum = 0.0;
    for (std::complex<float> z : measured) {
        sum += std::norm(z);
    }
    result.power = measured.empty() ? 0.0 : sum / static_cast<double>(measured.size());
    return result;
}

double SignalDecoder::givenModeOffset(bool qpskLine, std::span<const std::complex<float>> values,
                                      std::span<const std::complex<float>> unnarrowed) const {
    const int order = qpskLine ? 4 : 2;
    const double around = given - approximate;
    const CarrierEstimator::Line wide =
        CarrierEstimator::strongestLine(values, order, basebandRate, searchReach(), around);
    if (!settings.told || !qpskLine) {
        return wide.frequency / order;
    }
    // Near the threshold a noise peak of the fourth power's spectrum within the told range, or
    // the sideline a quarter of a baud from the carrier, can stand over the carrier's own line
    // (a BPSK signal's squared line stands clear of the noise at those SNRs). The line at the
    // frequency told is then kept unless the phase steps between symbols fall on quarter turns
    // clearly better at the other, or (where the steps cannot tell the two apart, a whole
    // sideline away) the other line stands clearly stronger.
    constexpr double atTold = 0.25;          // Hz, an error the loop corrects by itself
    constexpr double clearlyStronger = 1.5;  // than the line at the frequency told
    const CarrierEstimator::Line here =
        CarrierEstimator::strongestLine(values, order, basebandRate, atTold, around);
    const double wideOffset = wide.frequency / order;
    const double hereOffset = here.frequency / order;
    const auto lag = static_cast<std::size_t>(std::lround(symbolLength / decimation));
    const double lagSeconds = static_cast<double>(lag) / basebandRate;
    const std::complex<double> steps = stepLine(values, lag);
    auto onGrid = [&](double offset) {
        return (steps * std::polar(1.0, -2.0 * std::numbers::pi * order * offset * lagSeconds))
            .real();
    };
    const double turn = std::remainder(order * (wideOffset - hereOffset) * lagSeconds, 1.0);
    constexpr double tellable = 1.0 / 12.0;  // of a turn of the steps between the two
    // Of the steps' sum: the steps' phase is noisy near the threshold.
    constexpr double clearlyBetter = 0.5;
    const bool wideWins =
        std::abs(turn) > tellable
            ? onGrid(wideOffset) > onGrid(hereOffset) + clearlyBetter * std::abs(steps)
            : wide.coherence > clearlyStronger * here.coherence;
    // Through a channel centred a few hertz off the carrier, as a told one is, the narrowing
    // blurs the carrier's line; the line through the wide channel is weighed as well.
    const double unnarrowedOffset =
        unnarrowed.data() == values.data()
            ? wideOffset
            : CarrierEstimator::strongestLine(unnarrowed, order, basebandRate, searchReach(),
                                              around)
                      .frequency /
                  order;
    // The frequency told is left only for a line clearly higher, another line for any higher.
    return wideWins ? carrierOrSideline(wideOffset, {hereOffset, unnarrowedOffset}, around, 1.0)
                    : carrierOrSideline(hereOffset, {wideOffset, unnarrowedOffset}, around,
                                        clearlyHigher);
}

double SignalDecoder::centredLine(double offset, double& refined) const {
    constexpr double atLine = 0.5;  // Hz, around the offset
    const std::vector<std::complex<float>> values = channelled(profile.rate, approximate + offset);
    const std::span<const std::complex<float>> measured = measuredPart(values);
    const CarrierEstimator::Line line = CarrierEstimator::strongestLine(
        profile.rateMultiple() == 1 ? narrowed(measured, symbolLength / decimation)
                                    : std::vector(measured.begin(), measured.end()),
        4, basebandRate, atLine, 0.0);
    refined = offset + line.frequency / 4.0;
    return line.coherence;
}

double SignalDecoder::carrierOrSideline(double chosen, std::initializer_list<double> others,
                                        double around, double advantage) const {
    // A quarter of a baud from a QPSK carrier its fourth-power spectrum holds a sideline, which
    // the symbols' phase steps cannot tell from the carrier (it turns them by whole quarter
    // turns). Through a channel centred a few hertz off the carrier, as a told one is, the
    // sideline on the channel's side can stand higher than the carrier, and stays higher
    // through a channel centred on it; through a channel centred on each, the carrier's line
    // stands highest, some twice the sideline's. Near the threshold the lines' heights
    // scatter: the line chosen is left only for one `advantage` times higher.
    constexpr double sameLine = 0.5;  // Hz
    const double reach = searchReach();
    std::vector<double> offsets = {chosen};
    std::vector<double> lines = {chosen};
    lines.insert(lines.end(), others);
    for (double line : lines) {
        for (int side = -1; side <= 1; ++side) {
            const double offset = line + side * profile.baud() / 4.0;
            if (std::abs(offset - around) <= reach &&
                std::none_of(offsets.begin(), offsets.end(), [&](double earlier) {
                    return std::abs(offset - earlier) < sameLine;
                })) {
                offsets.push_back(offset);
            }
        }
    }
    // Each through its own channel, side by side: the finder waits for a signal being measured.
    std::vector<double> heights(offsets.size());
    std::vector<double> refined = offsets;
    sideBySide(offsets.size(),
               [&](std::size_t k) { heights[k] = centredLine(offsets[k], refined[k]); });
    double best = refined.front();
    double strongest = advantage * heights.front();
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        if (heights[k] > strongest) {
            strongest = heights[k];
            best = refined[k];
        }
    }
    return best;
}

bool SignalDecoder::clearlyBpskLevelled(std::span<const std::complex<float>> values) const {
    // Over the carrier's swings of level levelled out: a fading QPSK signal whose idle preamble
    // came on a peak and whose text came in a fade would otherwise show the preamble's squared
    // line as if it held most of the power. Only at 31.25 baud: at the faster rates a BPSK
    // signal fading into the noise shows a levelled line as weak as a QPSK signal's, and the
    // decision by the phase steps that follows takes it for QPSK more often than the levelling
    // saves a QPSK signal.
    if (profile.rateMultiple() > 1) {
        return true;
    }
    constexpr double levellingSymbols = 8.0;
    const auto length = static_cast<std::size_t>(levellingSymbols * symbolLength / decimation);
    return CarrierEstimator::estimate(levelled(values, length), basebandRate, searchReach(),
                                      toldAround())
               .coherence2 > clearBpskCoherence;
}

std::optional<int64_t> SignalDecoder::clearRise(std::span<const std::complex<float>> values) const {
    // Mean power over half a second after each point against half a second before it.
    constexpr double clearly = 1.5;  // 1.8 dB
    const auto window = static_cast<std::size_t>(0.5 * basebandRate);
    const auto delayValues = static_cast<std::size_t>(tunerDelay / decimation);
    if (values.size() < delayValues + 2 * window) {
        return std::nullopt;
    }
    std::vector<double> cumulative(values.size() + 1, 0.0);
    for (std::size_t n = 0; n < values.size(); ++n) {
        cumulative[n + 1] = cumulative[n] + std::norm(values[n]);
    }
    double best = clearly;
    std::optional<int64_t> at;
    for (std::size_t n = delayValues + window; n + window <= values.size(); ++n) {
        const double before = cumulative[n] - cumulative[n - window];
        const double after = cumulative[n + window] - cumulative[n];
        if (after > best * before) {
            best = after / before;
            at = firstSample + (static_cast<int64_t>(n) - static_cast<int64_t>(delayValues)) *
                                   static_cast<int64_t>(decimation);
        }
    }
    return at;
}

std::optional<int64_t> SignalDecoder::ownRise(std::span<const std::complex<float>> values) const {
    const std::optional<int64_t> wide = clearRise(values);
    if (!besideSkirt) {
        return wide;
    }
    // Beside a neighbour's skirt the signal's rise also shows through the narrower channel,
    // where the skirt weighs less (a neighbour 25 dB stronger 55 Hz away can hide it in the
    // wider one). The skirt's own swings, as the neighbour's idle preamble turns to text, show
    // in one channel or the other before the signal starts: the later rise is the signal's.
    const std::optional<int64_t> narrow =
        clearRise(channelled(profile.rate, approximate, SignalTuner::Channel::Text));
    return narrow && (!wide || *narrow > *wide) ? narrow : wide;
}

bool SignalDecoder::carrierBefore(std::span<const std::complex<float>> values, int64_t rise) const {
    // Every mode's idle preamble and text hold the fourth-power line: the same line before the
    // rise as after it, about as strong, is the carrier's own keying turning from the idle
    // reversals to text. A neighbour's skirt holds none at the carrier. With no neighbour
    // near, a weaker line is the carrier coming up out of a fade: a few decibels over the
    // noise, its line stood far weaker than after the rise.
    constexpr int order = 4;
    const bool nearNeighbour = besideSkirt || crowded || canceller != nullptr;
    const double sameLine = nearNeighbour ? 0.5 : 0.3;  // of the line's strength after the rise
    const auto index = static_cast<std::size_t>(std::clamp<int64_t>(
        (rise - firstSample + tunerDelay) / decimation, 0, static_cast<int64_t>(values.size())));
    const std::span<const std::complex<float>> onward = fromOnset(values);
    const std::size_t split =
        std::max(index, values.size() - onward.size()) - (values.size() - onward.size());
    const CarrierEstimator::Line after = CarrierEstimator::strongestLine(
        onward.subspan(split), order, basebandRate, searchReach(), toldAround());
    const CarrierEstimator::Line before = CarrierEstimator::strongestLine(
        onward.first(split), order, basebandRate, 0.02 * profile.baud(), after.frequency / order);
    return before.coherence > sameLine * after.coherence;
}

bool SignalDecoder::acquire(bool last, bool mayWait, std::vector<TextFragment>& out) {
    const double finderFrequency = approximate;
    const int64_t finderOnset = carrierStart;
    auto wait = [&] {
        approximate = finderFrequency;
        carrierStart = finderOnset;
        useRate(settings.mode ? settings.mode->rate : SymbolRate::Baud31);
        lineClear = false;
        lineSeen = false;
        return false;
    };
    if (!settings.told && !waited) {
        crowded = neighbourInProbesEdges();
    }
    if (!canceller && (crowded || settings.told || settings.besideStronger)) {
        // A centre given is the carrier's own. The finder's may be a line on a strong
        // neighbour's skirt seen before the signal starts: a neighbour further out taken out
        // there leaves the decoder on no signal, and the weak one that starts later is lost.
        cancelNeighbour(approximate, settings.told ? NeighbourCanceller::fadedSkirtReach
                                                   : NeighbourCanceller::skirtReach);
    }
    std::vector<std::complex<float>> probeBaseband = probeRates();
    if (!last && !clearEarly()) {
        return wait();
    }
    if (mayWait && attempt == measuredTry && !lineClear && !lineSeen && !settings.besideStronger) {
        ++attempt;
        return wait();
    }
    if (heldToGiven() && mayWait && !waited) {
        // Told beside a neighbour whose skirt reaches into the wider channel's edges, the onset
        // given may be the skirt's, seconds before the signal's own: when no rise is seen yet,
        // it is looked for again at the next try. Measured on the skirt alone, the carrier
        // would be taken on one of its lines, toward the neighbour.
        const bool awaited = besideSkirt;
        besideSkirt = besideSkirt || (settings.told && neighbourInProbesEdges());
        const std::optional<int64_t> rise = ownRise(probeBaseband);
        const auto later = static_cast<int64_t>(0.6 * SignalTuner::inputRate);
        if (rise && *rise > carrierStart + later && !carrierBefore(probeBaseband, *rise)) {
            waited = true;
            carrierStart = *rise;
            onsetMoved = true;
            if (awaited) {
                attempt = measuredTry;
            }
            return false;
        }
        if (besideSkirt && !awaited && attempt + 1 < tries.size()) {
            ++attempt;
            return wait();
        }
        waited = true;
    }
    if (crowded) {
        // The neighbour's skirt in the wider channel's edges outweighs the signal's lines.
        probeBaseband = probe(profile.rate);
    }
    // An early copy measures as an early try does: its first seconds are mostly the preamble.
    const bool early = !last || isEarlyCopy();
    // Beside a far stronger signal (unless it was taken out), or a neighbour in the channel's
    // edges, the power steps with its skirt's.
    refineOnset(probeBaseband, !onsetMoved && (!settings.besideStronger || canceller) && !crowded);
    Measurement found = measure(probeBaseband, false);
    // A channel far off the carrier cuts one side of the signal's spectrum, which blurs the
    // lines (a BPSK signal's squared line above all): measured again on a channel centred on
    // the carrier.
    constexpr double recentreBeyond = 0.05;  // of the channel's half width
    if (std::abs(found.offset) >
        recentreBeyond * SignalTuner::slowestChannelHalfWidth * profile.rateMultiple()) {
        approximate += found.offset;
        probeBaseband = probe(profile.rate);
        // Not through the narrow channel early: there the idle preamble's squared line stands
        // clear in every mode.
        found = measure(probeBaseband, !early);
    }
    if (early) {
        probeBaseband = centredOnCarrier(std::move(probeBaseband), found);
        // Measured early only when strong, the line of its baud standing twice over or its
        // carrier's line holding most of its power: a weak signal's carrier and mode are
        // measured better on the longer window.
        constexpr double clearlyStructured = 2.0 * RateDetector::structured;
        // A clean signal's: the squared line of BPSK holds all, the fourth-power line of a
        // QPSK signal's shaped symbols some 0.8 (at 7 dB over the noise in its channel, 0.5).
        const double strongLine = found.qpsk ? 0.75 : 0.9;
        if (!last && rateLines[static_cast<std::size_t>(profile.rate)] < clearlyStructured &&
            lineStrength(probeBaseband, found) < strongLine) {
            return wait();
        }
    }
    if (found.qpsk && !settings.told && !settings.mode && !crowded) {
        // Found blind, a fading QPSK signal's sideline a quarter of a baud off may have stood
        // over its carrier's line in the window measured. Only a move to another line is
        // taken: the carrier measured stays as it is. Not beside a neighbour in the channel's
        // edges, whose products with the signal raise lines of their own.
        const double line =
            carrierOrSideline(found.offset, {found.offset}, found.offset, clearlyHigher);
        if (std::abs(line - found.offset) > profile.baud() / 8.0) {
            found.offset = line;
        }
    }
    qpsk = found.qpsk;
    const double offset = found.offset;
    const bool surelyBpsk = found.surelyBpsk;
    power = found.power;

    approximate += offset;
    // Measured from its own rise, the signal outweighs the skirt seen before it: the text is
    // still taken through the narrower channel.
    const SignalTuner::Channel width = besideSkirt || neighbourInEdges()
                                           ? SignalTuner::Channel::Text
                                           : SignalTuner::Channel::Measuring;
    if (crowded) {
        // A neighbour's keying beats with the signal in the wider channel's envelope, which
        // can bury the line at the signal's baud there; through the narrower one it may stand.
        const std::vector<std::complex<float>> values = probe(profile.rate);
        const double line =
            RateDetector::significance(fromOnset(values), basebandRate, profile.baud());
        lineClear = lineClear || line >= RateDetector::structured;
        lineSeen = lineSeen || line >= RateDetector::suggested;
    }
    approximate -= offset;
    tuner = std::make_unique<SignalTuner>(
        approximate + offset, ModeProfile::carrierFrequency(chainCentre), profile.rate, width);
    centreLoopOn(approximate + offset);
    tuner->setLevel(power);
    // The spectral lines tell a clean BPSK signal at once; otherwise every mode is decoded
    // until the texts show which is right. Until then the AFC follows the fourth-power line,
    // which every mode has. Without a clear line at its baud in the first seconds, a signal's
    // phase steps must show the code of a mode before its text is printed (decideMode); a
    // carrier outside the band watched is not decoded at all.
    const double measured = approximate + offset;
    const bool inBand = measured >= settings.lowest && measured <= settings.highest;
    std::vector<ModulationMode> modes;
    if (!inBand) {
        silenced = true;
    } else if (settings.mode) {
        modes = {settings.mode->modulation};
    } else if (surelyBpsk && lineClear && !early) {
        modes = {ModulationMode::Bpsk};
    } else {
        modes = {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse};
        qpsk = true;
    }
    // The chain's symbol clock starts wherever its first sample falls and takes a while to
    // settle on a weak QPSK signal; chains started a third of a symbol apart give one that
    // starts close to the symbols' own timing, and the texts tell which.
    // Measured early, the first seconds may be mostly the idle preamble, whose phase turns by
    // half turns in every mode: the carrier is measured again and the clean BPSK signal told
    // once they are all heard.
    if (early && !modes.empty()) {
        openingUntil =
            carrierStart + static_cast<int64_t>(tries[measuredTry] * SignalTuner::inputRate);
    }
    profile.modulation = modes.empty() ? ModulationMode::Bpsk : modes.front();
    for (ModulationMode mode : modes) {
        for (int phase = 0; phase < startPhases; ++phase) {
            Candidate candidate;
            candidate.receiver = std::make_unique<TextReceiver>(ModeProfile{mode, profile.rate},
                                                                chainCentre, tables);
            candidate.start = static_cast<int64_t>(phase * symbolLength / startPhases);
            candidates.push_back(std::move(candidate));
        }
    }
    if (!canceller && !settings.told && (crowded || settings.besideStronger)) {
        // Measured, the carrier is known within a hertz, where the finder's frequency may be
        // 10 Hz off: a faded neighbour's skirt further out than was looked for is looked for
        // from there, and taken out of the text's input from its start.
        cancelNeighbour(measured, NeighbourCanceller::beyondSkirtReach);
    }
    // The chain starts shortly before the onset: one that has listened to noise first can take
    // dozens of characters to lock onto a QPSK signal.
    const auto lead = static_cast<int64_t>(leadSymbols * symbolLength);
    const auto skip = static_cast<std::size_t>(std::clamp<int64_t>(
        carrierStart - lead - firstSample, 0, static_cast<int64_t>(acquisitionInput.size())));
    firstSample += static_cast<int64_t>(skip);
    std::vector<float> replay(acquisitionInput.begin() + static_cast<std::ptrdiff_t>(skip),
                              acquisitionInput.end());
    acquisitionInput = {};
    probes = {};
    edges = {};
    run(replay, out, true);
    return true;
}

bool SignalDecoder::neighbourInEdges() const {
    constexpr std::array widths{SignalTuner::Channel::Measuring, SignalTuner::Channel::Text};
    std::array<Probe, widths.size()> channels;
    // The two side by side: the finder waits for a signal being measured.
    sideBySide(widths.size(),
               [&](std::size_t k) { refresh(channels[k], profile.rate, widths[k]); });
    return powerFromOnset(channels[0]) > crowdedRatio * powerFromOnset(channels[1]);
}

bool SignalDecoder::neighbourInProbesEdges() {
    // The fastest rate's probe (the most values) first, so that the others end beside it.
    constexpr std::array rates{SymbolRate::Baud125, SymbolRate::Baud63, SymbolRate::Baud31};
    sideBySide(rates.size() + 1, [&](std::size_t k) {
        if (k == rates.size()) {
            refresh(edges, profile.rate, SignalTuner::Channel::Text);
        } else if (!settings.mode || rates[k] == profile.rate) {
            refresh(probes[static_cast<std::size_t>(rates[k])], rates[k],
                    SignalTuner::Channel::Measuring);
        }
    });
    return powerFromOnset(probes[static_cast<std::size_t>(profile.rate)]) >
           crowdedRatio * powerFromOnset(edges);
}

double SignalDecoder::powerFromOnset(const Probe& probe) const {
    double power = 0.0;
    for (std::complex<float> z : fromOnset(probe.values)) {
        power += std::norm(z);
    }
    return power;
}

std::vector<std::complex<float>> SignalDecoder::centredOnCarrier(
    std::vector<std::complex<float>> values, Measurement& found) {
    // The idle preamble's spectrum is two tones half a baud each side of the carrier, and the
    // finder may have seen one of them: through a channel centred on that tone its own line
    // stands as high as the carrier's, the other tone being cut (the fourth power's lines
    // stand a quarter of a baud apart). Through a channel centred on the carrier, the
    // carrier's line stands highest.
    // A channel moved by half a baud keeps most of the signal's power; one that holds far more
    // has a strong carrier beside the signal at its centre, where the notch spares it as the
    // signal's own.
    constexpr double strongerChannel = 2.0;
    const double here = approximate;
    const double carrier = approximate + found.offset;
    const double power = found.power;
    double strongest = lineStrength(values, found);
    double best = here;
    constexpr std::array sides{-0.5, -0.25, 0.25, 0.5};
    if (!settings.told && !settings.mode) {
        // Found blind, the measure depends on a channel's centre alone: the four side by side.
        struct Look {
            double channel = 0.0;
            std::vector<std::complex<float>> values;
            Measurement measured;
            double strength = 0.0;
        };
        std::array<Look, sides.size()> looks;
        useRate(profile.rate);
        sideBySide(sides.size(), [&](std::size_t k) {
            Look& look = looks[k];
            look.channel = carrier + sides[k] * profile.baud();
            look.values = channelled(profile.rate, look.channel);
            look.measured = measure(look.values, false);
            look.strength = lineStrength(look.values, look.measured);
        });
        for (Look& look : looks) {
            if (look.strength > strongest && look.measured.power < strongerChannel * power) {
                strongest = look.strength;
                best = look.channel;
                found = look.measured;
                values = std::move(look.values);
            }
        }
        approximate = best;
        return values;
    }
    for (double side : sides) {
        approximate = carrier + side * profile.baud();
        std::vector<std::complex<float>> shifted = probe(profile.rate);
        const Measurement measured = measure(shifted, false);
        const double strength = lineStrength(shifted, measured);
        if (strength > strongest && measured.power < strongerChannel * power) {
            strongest = strength;
            best = approximate;
            found = measured;
            values = std::move(shifted);
        }
    }
    approximate = best;
    useRate(profile.rate);
    return values;
}

double SignalDecoder::lineStrength(std::span<const std::complex<float>> values,
                                   const Measurement& found) const {
    const int order = found.qpsk ? 4 : 2;
    return CarrierEstimator::strongestLine(fromOnset(values), order, basebandRate, searchReach())
        .coherence;
}

void SignalDecoder::settleModulation(std::span<const std::complex<float>> values) {
    // The carrier measured again: in a window mostly of the preamble a sideband's line (a
    // half or a quarter baud off) may have stood out.
    constexpr double settled = 0.25;  // Hz, an error the loop corrects by itself
    const CarrierEstimator::Estimate estimate =
        CarrierEstimator::estimate(values, basebandRate, searchReach());
    if (std::abs(estimate.offset) > settled && !tracker->jump(estimate.offset)) {
        // Further than the loop may pull: the early window placed the carrier on a tone of the
        // preamble, which the seconds heard since show. The loop's range is centred anew there.
        const double carrier = tracker->frequency() + estimate.offset;
        centreLoopOn(carrier);
    }
    if (std::abs(estimate.offset) > settled) {
        tuner->setFrequency(tracker->frequency());
    }
    // The idle preamble turns by half turns in every mode: the modulation is told by what
    // follows it, a QPSK signal's text having no squared line (under fading the preamble
    // may stand far stronger than the text).
    const auto preamble = std::min(
        values.size(), static_cast<std::size_t>(idlePreambleSymbols * symbolLength / decimation));
    const double afterPreamble =
        CarrierEstimator::estimate(values.subspan(preamble), basebandRate, searchReach())
            .coherence2;
    if (afterPreamble <= clearBpskCoherence || candidates.size() < 2 ||
        !clearlyBpskLevelled(values)) {
        return;
    }
    std::erase_if(candidates, [](const Candidate& candidate) {
        return candidate.receiver->mode() != ModulationMode::Bpsk;
    });
    profile.modulation = ModulationMode::Bpsk;
    qpsk = false;
    // The loop's last line was of the fourth power.
    tracker->jump(0.0);
}

std::optional<int64_t> SignalDecoder::steppedOnset(std::span<const std::complex<float>> values,
                                                   double backSeconds) const {
    // Of the splits of the values into a quieter part before and a stronger one after, the
    // one under which both parts are likeliest noise-like values of a mean power of their
    // own. Every value counts, so a weak carrier's onset, which the finder sees late, is found
    // within some symbols where a threshold on a smoothed power wanders by tenths of a second.
    // A split is looked for from `backSeconds` before the coarse onset to shortly after it;
    // the parts end a little later. One whose parts differ less is no clear rise: a strong
    // neighbour's skirt in the channel, or a carrier there from the first value, whose idle
    // reversals hold half the power of a steady carrier and its text some two thirds.
    constexpr std::size_t shortest = 32;  // baseband values of a part, 46 ms
    constexpr double risen = 1.8;         // 2.6 dB
    const int64_t delayValues = tunerDelay / decimation;
    auto indexOf = [&](int64_t sample) {
        return static_cast<std::size_t>(
            std::clamp<int64_t>((sample - firstSample) / decimation + delayValues, delayValues,
                                static_cast<int64_t>(values.size())));
    };
    // The values from where the channel's filter holds input only: those before rise with
    // its own start, not the carrier's.
    const std::size_t first = indexOf(firstSample + tunerDelay);
    const std::size_t searchFrom = std::max(
        first + shortest,
        indexOf(carrierStart - static_cast<int64_t>(backSeconds * SignalTuner::inputRate)));
    const std::size_t end =
        indexOf(carrierStart + static_cast<int64_t>(1.2 * SignalTuner::inputRate));
    const std::size_t searchTo =
        std::min(indexOf(carrierStart + static_cast<int64_t>(0.6 * SignalTuner::inputRate)),
                 end >= shortest ? end - shortest : 0);
    if (searchFrom >= searchTo) {
        return std::nullopt;
    }
    std::vector<double> cumulative(end - first + 1, 0.0);
    for (std::size_t n = first; n < end; ++n) {
        cumulative[n - first + 1] = cumulative[n - first] + std::norm(values[n]);
    }
    const double total = cumulative.back();
    // Digital silence before the carrier fits best up to its last value.
    const double silence = 1e-9 * total / static_cast<double>(end - first);
    auto quietAt = [&](std::size_t n) {
        return std::max(silence, cumulative[n - first] / static_cast<double>(n - first));
    };
    auto carrierAt = [&](std::size_t n) {
        return (total - cumulative[n - first]) / static_cast<double>(end - n);
    };
    double best = 0.0;
    std::optional<std::size_t> split;
    for (std::size_t n = searchFrom; n < searchTo; ++n) {
        const double quiet = quietAt(n);
        const double carrier = carrierAt(n);
        if (carrier <= quiet) {
            continue;
        }
        // Less the log-likelihood, up to terms that every split shares.
        const double cost = static_cast<double>(n - first) * std::log(quiet) +
                            static_cast<double>(end - n) * std::log(carrier);
        if (!split || cost < best) {
            best = cost;
            split = n;
        }
    }
    if (!split || carrierAt(*split) <= risen * quietAt(*split)) {
        return std::nullopt;
    }
    return firstSample + (static_cast<int64_t>(*split) - delayValues) * decimation;
}

void SignalDecoder::refineOnset(std::span<const std::complex<float>> values, bool byStep) {
    // The carrier's onset is where the baseband power steps up; without a clear step, where
    // the smoothed power first rises halfway from its typical level before the coarse onset
    // (noise, and a strong neighbour's skirt) to its typical level after it.
    // A step before the coarse onset counts when the carrier's line stood from there on: in a
    // crowded band it may be a neighbour's onset, whose skirt the channel takes in.
    constexpr double farthest = 1.0;  // s before the coarse onset, as far as the input reaches
    const int64_t coarseOnset = carrierStart;
    const std::optional<int64_t> stepped =
        byStep ? steppedOnset(values, farthest) : std::optional<int64_t>{};
    if (stepped) {
        carrierStart = *stepped;
        if (*stepped >= coarseOnset || carrierBefore(values, coarseOnset)) {
            return;
        }
        carrierStart = coarseOnset;
    }
    constexpr std::size_t smoothingLength = 32;  // baseband values, 46 ms
    const int64_t delayValues = tunerDelay / decimation;
    auto indexOf = [&](int64_t sample) {
        return std::clamp<int64_t>((sample - firstSample) / decimation + delayValues, 0,
                                   static_cast<int64_t>(values.size()));
    };
    const int64_t coarse = indexOf(carrierStart);
    const auto searchFrom =
        indexOf(carrierStart - static_cast<int64_t>(0.6 * SignalTuner::inputRate));
    const auto searchTo =
        indexOf(carrierStart + static_cast<int64_t>(0.6 * SignalTuner::inputRate));
    std::vector<float> before;
    for (auto n = static_cast<std::size_t>(delayValues); n < static_cast<std::size_t>(searchFrom);
         ++n) {
        before.push_back(std::norm(values[n]));
    }
    std::vector<float> after;
    for (auto n = static_cast<std::size_t>(searchTo); n < values.size(); ++n) {
        after.push_back(std::norm(values[n]));
    }
    if (after.size() < smoothingLength || coarse >= static_cast<int64_t>(values.size())) {
        return;
    }
    // A carrier shorter than the values after the search (a short over at a fast rate) leaves
    // most of them quiet: its level is then its strongest smoothed power.
    std::vector<float> searched;
    for (auto n = static_cast<std::size_t>(searchFrom); n < values.size(); ++n) {
        searched.push_back(std::norm(values[n]));
    }
    const double strongest =
        strongestSum(searched, smoothingLength) / static_cast<double>(smoothingLength);
    const double low = before.size() >= smoothingLength ? median(before) : 0.0;
    const double typical = median(after);
    const double high = typical < 0.5 * strongest ? strongest : typical;
    const double threshold = 0.5 * (low + high) * static_cast<double>(smoothingLength);
    double sum = 0.0;
    for (int64_t n = searchFrom; n < searchTo; ++n) {
        sum += std::norm(values[static_cast<std::size_t>(n)]);
        if (n - searchFrom >= static_cast<int64_t>(smoothingLength)) {
            sum -= std::norm(values[static_cast<std::size_t>(n) - smoothingLength]);
        }
        if (sum > threshold) {
            const int64_t start = n - static_cast<int64_t>(smoothingLength) / 2;
            carrierStart = firstSample + (start - delayValues) * decimation;
            return;
        }
    }
}

void SignalDecoder::run(std::span<const float> input, std::vector<TextFragment>& out, bool live) {
    baseband.clear();
    resynthesised.clear();
    tuner->process(input, baseband, resynthesised);
    // The values that leave the filters while they run dry still stand for the input's last
    // samples: the envelope goes on to the input's end, and a carrier that lasts as long as the
    // input is seen to.
    for (std::complex<float> z : baseband) {
        envelope.push_back(std::norm(z));
    }
    if (live) {
        for (std::complex<float> z : baseband) {
            // Over about a second.
            power += (std::norm(z) - power) / basebandRate;
        }
        const auto kept = static_cast<std::size_t>(envelopeSeconds * basebandRate);
        if (envelope.size() > kept) {
            envelopeStart += static_cast<int64_t>(envelope.size() - kept);
            envelope.erase(envelope.begin(),
                           envelope.begin() + static_cast<std::ptrdiff_t>(envelope.size() - kept));
        }
        tuner->setLevel(power);
        track(baseband);
    }
    auto decode = [&](std::size_t c) {
        Candidate& candidate = candidates[c];
        const auto skip = std::clamp<int64_t>(candidate.start - candidate.skipped, 0,
                                              static_cast<int64_t>(resynthesised.size()));
        candidate.skipped += skip;
        candidate.receiver->process(
            std::span(resynthesised).subspan(static_cast<std::size_t>(skip)), candidate.characters);
    };
    // Side by side only where waking threads pays: on the first seconds replayed once
    // measured, not on a hop.
    if (input.size() >= sideBySideSamples) {
        sideBySide(candidates.size(), decode);
    } else {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            decode(c);
        }
    }
    consumed += static_cast<int64_t>(input.size());
    if (candidates.size() > 1) {
        decideMode(false);
    }
    if (candidates.size() == 1) {
        chosen = true;
        // Held back until the carrier is known to have lasted that long.
        const auto held = static_cast<int64_t>(holdSeconds * SignalTuner::inputRate);
        collect(candidates.front(), firstSample + consumed - held, out);
    }
}

void SignalDecoder::keepOpening(std::complex<float> value) {
    if (openingUntil == 0) {
        return;
    }
    const int64_t delayValues = tunerDelay / decimation;
    const int64_t position = firstSample + (basebandSeen - delayValues) * decimation;
    if (position >= openingUntil) {
        settleModulation(opening);
        openingUntil = 0;
        opening = {};
    } else if (position >= carrierStart) {
        opening.push_back(value);
    }
}

void SignalDecoder::track(std::span<const std::complex<float>> values) {
    const auto interval = static_cast<std::size_t>(afcSeconds * basebandRate);
    const int order = qpsk ? 4 : 2;
    for (std::complex<float> z : values) {
        keepOpening(z);
        ++basebandSeen;
        lineBlock.push_back(z);
        recentBaseband.push_back(z);
        if (lineBlock.size() < interval) {
            continue;
        }
        std::complex<double> lineSum{};
        for (std::complex<float> value : lineBlock) {
            lineSum += std::complex<double>(CarrierEstimator::modulationRemoved(value, order));
        }
        lineBlock.clear();
        if (verify()) {
            // The first seconds' carrier is measured again only on values of the new tuning.
            opening.clear();
        } else {
            tuner->setFrequency(tracker->update(lineSum, order));
        }
        remember();
    }
}

void SignalDecoder::remember() {
    // The loop's estimate stands for the middle of the interval it measured, which ended with
    // the latest baseband value.
    const int64_t delayValues = tunerDelay / decimation;
    const int64_t measuredAt = firstSample + (basebandSeen - delayValues) * decimation -
                               static_cast<int64_t>(afcSeconds / 2.0 * SignalTuner::inputRate);
    history.push_back({measuredAt, tuner->frequency()});
    if (history.size() > historyLength) {
        history.erase(history.begin());
    }
}

double SignalDecoder::frequencyAt(int64_t position) const {
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->position <= position) {
            return entry->frequency;
        }
    }
    return history.empty() ? frequency() : history.front().frequency;
}

bool SignalDecoder::verify() {
    // Every few seconds the line is looked for again over a wide range: a first estimate off by
    // a multiple of the loop's unambiguous range would otherwise stay locked there.
    constexpr std::size_t span = 4096;       // baseband values, 6 s
    constexpr double settled = 0.25;         // Hz, an error the loop corrects by itself
    constexpr double clearlyStronger = 2.0;  // than the line where the loop sits
    if (recentBaseband.size() < span) {
        return false;
    }
    const int order = qpsk ? 4 : 2;
    const auto [wide, here] = CarrierEstimator::strongestLines(recentBaseband, order, basebandRate,
                                                               searchReach(), settled);
    recentBaseband.clear();
    const double offset = wide.frequency / order;
    // Beside a neighbour the wide look finds the lines its skirt leaves: the loop alone follows.
    if (crowded || std::abs(offset) < settled ||
        wide.coherence < clearlyStronger * here.coherence || !tracker->jump(offset)) {
        return false;
    }
    tuner->setFrequency(tracker->frequency());
    return true;
}

int64_t SignalDecoder::fittedUntil() const {
    // The steps of the carrier's own symbols: from its onset to its end, or while heard live
    // to some seconds ago, as far as the carrier has surely lasted (its decoder is given a
    // few seconds of input after the finder has seen it end).
    const auto sure = static_cast<int64_t>(sureSeconds * SignalTuner::inputRate);
    return heardUntil > 0 ? heardUntil : firstSample + consumed - sure;
}

void SignalDecoder::decideMode(bool atEnd) {
    const auto heard = static_cast<double>(firstSample + consumed - carrierStart);
    const auto usable = static_cast<double>(fittedUntil() - carrierStart);
    if (!atEnd && (heard < decidingSymbols * symbolLength ||
                   usable < static_cast<double>(ModeDecision::fewestSteps) * symbolLength)) {
        return;
    }
    const Ranking ranking = rank(fittedUntil());
    // A decoder started long after the carrier's onset (found again in a crowded band) has
    // fewer steps of it than the time since the onset holds.
    if (!atEnd && ranking.steps.size() < ModeDecision::fewestSteps) {
        return;
    }
    // Without a clear line at its baud (a strong neighbour's skirt may blur it), a signal is
    // one whose steps fit a mode's code beyond doubt, or clearly better than noise's where some
    // line shows.
    const bool coded =
        ModeDecision::surelyCoded(ranking.fittest, ranking.steps) ||
        ((lineSeen || crowded) && ModeDecision::coded(ranking.fittest, ranking.steps));
    if (!lineClear && !coded) {
        // Live, the steps heard so far may be too few or too weak: it waits for more.
        if (atEnd) {
            candidates.clear();
            silenced = true;
        }
        return;
    }
    if (!atEnd && !ranking.decisive && heard < patientSymbols * symbolLength) {
        return;
    }
    Candidate winner = std::move(candidates[agreeingStart(ranking.leader)]);
    profile.modulation = winner.receiver->mode();
    qpsk = profile.modulation != ModulationMode::Bpsk;
    candidates.clear();
    candidates.push_back(std::move(winner));
}

std::size_t SignalDecoder::agreeingStart(std::size_t leader) const {
    std::size_t best = leader;
    int most = confirmedCharacters(candidates[leader]);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (candidates[c].receiver->mode() != candidates[leader].receiver->mode()) {
            continue;
        }
        const int confirmed = confirmedCharacters(candidates[c]);
        if (confirmed > most + clearlyMoreConfirmed) {
            best = c;
            most = confirmed;
        }
    }
    return best;
}

int SignalDecoder::confirmedCharacters(const Candidate& candidate) const {
    const auto near = static_cast<int64_t>(symbolLength / 2.0);
    const auto firstEnd = carrierStart + static_cast<int64_t>(preambleSymbols * symbolLength);
    int confirmed = 0;
    for (const TextReceiver::Character& character : candidate.characters) {
        const int64_t end = inputPositionOf(candidate, character);
        if (end < firstEnd) {
            continue;
        }
        const bool seen =
            std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& other) {
                return other.start != candidate.start &&
                       other.receiver->mode() == candidate.receiver->mode() &&
                       std::any_of(other.characters.begin(), other.characters.end(),
                                   [&](const TextReceiver::Character& same) {
                                       return same.value == character.value &&
                                              std::abs(inputPositionOf(other, same) - end) <= near;
                                   });
            });
        confirmed += seen ? 1 : -1;
    }
    return confirmed;
}

std::size_t SignalDecoder::leader() const {
    return rank(fittedUntil()).leader;
}

std::size_t SignalDecoder::shownLeader() const {
    // Live, the mode whose code fits the steps heard so far best is shown at once, without
    // waiting for the decision: at the best-timed start, the least cost of the steps from the
    // onset to the latest. BPSK unless a QPSK mode fits better by more than noise's cost
    // scatters (1 / sqrt(steps)): while the idle preamble fits every mode alike, and on the
    // noise a decoder may follow after a carrier's end. The decision may later keep another,
    // whose text then replaces it.
    if (candidates.size() == 1) {
        return 0;
    }
    const int64_t start = cleanestStart();
    std::size_t shown = candidates.size();
    double least = 0.0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& candidate = candidates[c];
        if (candidate.start != start) {
            continue;
        }
        std::span<const uint8_t> steps = candidate.receiver->steps();
        steps = steps.subspan(std::min(steps.size(), symbolOf(start, settledFrom())));
        const bool bpsk = candidate.receiver->mode() == ModulationMode::Bpsk;
        const double scatter =
            steps.empty() ? 1.0 : 1.0 / std::sqrt(static_cast<double>(steps.size()));
        const double cost =
            ModeDecision::cost(candidate.receiver->mode(), steps) + (bpsk ? 0.0 : scatter);
        if (shown == candidates.size() || cost < least ||
            (cost == least && bpsk && candidates[shown].receiver->mode() != ModulationMode::Bpsk)) {
            shown = c;
            least = cost;
        }
    }
    return shown;
}

int64_t SignalDecoder::cleanestStart() const {
    return std::max_element(candidates.begin(), candidates.end(),
                            [](const Candidate& a, const Candidate& b) {
                                return a.receiver->startQuality() < b.receiver->startQuality();
                            })
        ->start;
}

std::size_t SignalDecoder::symbolOf(int64_t start, int64_t position) const {
    // A step stands for the symbol that reached the tuner's input so many symbols earlier.
    const double stepDelay = static_cast<double>(tunerDelay) / symbolLength + chainSymbols;
    return static_cast<std::size_t>(std::max<double>(
        0.0, static_cast<double>(position - firstSample - start) / symbolLength + stepDelay));
}

int64_t SignalDecoder::settledFrom() const {
    return carrierStart + static_cast<int64_t>(settlingSymbols * symbolLength);
}

SignalDecoder::Ranking SignalDecoder::rank(int64_t until) const {
    // The start whose symbols fall cleanest on the grid (every mode of one start sees the same
    // symbols), then the mode whose code fits its phase steps clearly best, else the mode
    // whose text scores best there.
    const int64_t start = cleanestStart();
    struct Fit {
        std::size_t index;
        double cost;
        int score;
        std::span<const uint8_t> steps;
    };
    std::vector<Fit> fits;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& candidate = candidates[c];
        if (candidate.start != start) {
            continue;
        }
        // Once the carrier's end is known, of the characters before it: those the noise after
        // a short over makes would outweigh its few.
        int score = 0;
        for (const TextReceiver::Character& character : candidate.characters) {
            if (heardUntil == 0 || inputPositionOf(candidate, character) <= heardUntil) {
                score += characterScore(character.value);
            }
        }
        std::span<const uint8_t> steps = candidate.receiver->steps();
        const std::size_t last = std::min(steps.size(), symbolOf(start, until));
        const std::size_t first = std::min(last, symbolOf(start, settledFrom()));
        steps = steps.subspan(first, last - first);
        fits.push_back({c, ModeDecision::cost(candidate.receiver->mode(), steps), score, steps});
    }
    std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.cost < b.cost; });
    // One mode left (a clean BPSK signal's, the others dropped) is no choice to wait for.
    const bool decisive = fits.size() == 1 ||
                          ModeDecision::decisive(fits[0].cost, fits[1].cost, fits[0].steps.size());
    auto best =
        decisive ? fits.begin()
                 : std::max_element(fits.begin(), fits.end(),
                                    [](const Fit& a, const Fit& b) { return a.score < b.score; });
    return {best->index, fits.front().cost, fits.front().steps, decisive};
}

std::vector<TextFragment> SignalDecoder::provisional(int64_t carrierUntil, bool showEarly) const {
    if (earlyCopy && showEarly && !neighbourFrom) {
        return earlyCopy->provisional(carrierUntil, false);
    }
    std::vector<TextFragment> lines;
    // Nothing of a signal that has still to show it is one: without a clear line at its baud,
    // until its steps so far fit a mode's code beyond doubt, or, where some sign of that line
    // shows, so well that the choice of its mode after 375 symbols (6 s at 62.5 baud) will
    // keep it. Over every step heard: noise's after a carrier's end fit no code.
    if (candidates.empty()) {
        return lines;
    }
    if (candidates.size() > 1 && !lineClear) {
        const Ranking ranking = rank(firstSample + consumed);
        const bool shown = ModeDecision::surelyCoded(ranking.fittest, ranking.steps) ||
                           (lineSeen && ModeDecision::clearlyCoded(ranking.fittest, ranking.steps));
        // An early copy's text, shown only until the measure, needs a fit beyond doubt over
        // fewer steps (1.5 s at 31.25 baud), the confirmations and level below besides.
        const bool early = isEarlyCopy() && ranking.steps.size() >= earlyFewestSteps &&
                           ModeDecision::surelyCoded(ranking.fittest, ranking.steps);
        if (!early && (ranking.steps.size() < ModeDecision::fewestSteps || !shown)) {
            return lines;
        }
    }
    const Candidate& shown = candidates[shownLeader()];
    // Measured so early, the carrier may be a preamble's tone, or the signal too weak for its
    // lines to be kept: an early copy's text shows only while the chains at its other starts
    // confirm most of it, and of a signal over the level where a rate's text begins to hold
    // (12.5 dB under the noise in 2500 Hz at 31.25 baud, 3 dB more for each doubling).
    if (isEarlyCopy()) {
        const double weakest = -12.5 + 10.0 * std::log10(profile.rateMultiple());
        const double level = snr(carrierStart, carrierUntil);
        if (!(level >= weakest) || confirmedCharacters(shown) <= 0) {
            return lines;
        }
    }
    TextFragment open = lineOpen ? line : TextFragment{};
    auto close = [&] {
        if (!open.text.empty()) {
            open.frequency = frequency();
            open.mode = {shown.receiver->mode(), profile.rate};
            open.snr = snr(open.start, open.end);
            lines.push_back(std::move(open));
        }
        open = TextFragment{};
    };
    for (const Placed& character : shownCharacters(shown, carrierUntil)) {
        if (character.value == '\n' || character.value == '\r') {
            close();
            continue;
        }
        if (open.text.empty()) {
            open.start = character.end;
        }
        open.end = character.end;
        open.text.push_back(static_cast<char>(character.value));
    }
    close();
    return lines;
}

std::vector<SignalDecoder::Placed> SignalDecoder::shownCharacters(const Candidate& shown,
                                                                  int64_t carrierUntil) const {
    const auto firstEnd = carrierStart + static_cast<int64_t>(preambleSymbols * symbolLength);
    // The characters delivered so far, then those the decoder would give now: a QPSK
    // decoder holds its bits back for some 20 symbols until its survivors agree on them.
    std::vector<TextReceiver::Character> characters = shown.characters;
    const std::vector<TextReceiver::Character> held = shown.receiver->tentative();
    characters.insert(characters.end(), held.begin(), held.end());
    std::vector<Placed> placed;
    for (const TextReceiver::Character& character : characters) {
        const int64_t end = inputPositionOf(shown, character);
        if (end > carrierUntil) {
            break;
        }
        // Not those the final line leaves out: of the preamble or of a quiet gap.
        if (end >= firstEnd && !quietBefore(end, gapSymbols, gapOverNoise)) {
            placed.push_back({character.value, end});
        }
    }
    // Nor the last ones while the noise after the carrier's end ended them (the finder sees
    // the end only some frames later); a weak signal's character that looks so waits for the
    // next one.
    auto ended = [&](const Placed& character) {
        return std::any_of(endingSymbols.begin(), endingSymbols.end(), [&](double symbols) {
            return quietBefore(character.end, symbols, endingOverNoise);
        });
    };
    while (!placed.empty() && ended(placed.back())) {
        placed.pop_back();
    }
    return placed;
}

int64_t SignalDecoder::inputPositionOf(const Candidate& candidate,
                                       const TextReceiver::Character& character) const {
    const double symbols =
        TextReceiver::deliveryDelaySymbols(candidate.receiver->mode()) + chainSymbols;
    return firstSample + candidate.skipped + character.position - tunerDelay -
           static_cast<int64_t>(symbols * symbolLength);
}

void SignalDecoder::collect(Candidate& candidate, int64_t lastEnd, std::vector<TextFragment>& out) {
    const auto firstEnd = carrierStart + static_cast<int64_t>(preambleSymbols * symbolLength);
    std::vector<TextReceiver::Character> later;
    for (const TextReceiver::Character& character : candidate.characters) {
        int64_t end = inputPositionOf(candidate, character);
        if (end > lastEnd) {
            later.push_back(character);
        } else if (end >= firstEnd && !quietBefore(end, gapSymbols, gapOverNoise)) {
            place(character.value, end, out);
        }
    }
    candidate.characters.swap(later);
}

bool SignalDecoder::quietBefore(int64_t end, double symbols, double overNoise) const {
    const int64_t from = end - static_cast<int64_t>(symbols * symbolLength);
    const double noise = noiseDensity * tuner->channelHalfWidth();
    const double held = powerBetween(from, end);
    return noiseDensity > 0.0 && held < overNoise * noise;
}

void SignalDecoder::place(uint8_t value, int64_t end, std::vector<TextFragment>& out) {
    if (value == '\n' || value == '\r') {
        if (lineOpen) {
            emitLine(out);
        }
        return;
    }
    if (!lineOpen) {
        line = TextFragment{};
        line.start = end;
        lineOpen = true;
    }
    line.end = end;
    line.text.push_back(static_cast<char>(value));
    if (line.text.size() >= longestLine) {
        emitLine(out);
    }
}

void SignalDecoder::emitLine(std::vector<TextFragment>& out) {
    line.frequency = frequencyAt(line.end);
    line.mode = profile;
    line.snr = snr(line.start, line.end);
    out.push_back(std::move(line));
    line = TextFragment{};
    lineOpen = false;
}

void SignalDecoder::setNoiseDensity(double density) {
    noiseDensity = density;
}

int64_t SignalDecoder::envelopeIndex(int64_t sample) const {
    return std::clamp<int64_t>(
        (sample - firstSample) / decimation + tunerDelay / decimation - envelopeStart, 0,
        static_cast<int64_t>(envelope.size()));
}

int64_t SignalDecoder::sampleOfEnvelope(int64_t index) const {
    return firstSample + (index + envelopeStart - tunerDelay / decimation) * decimation;
}

double SignalDecoder::powerBetween(int64_t start, int64_t end) const {
    const int64_t from = envelopeIndex(start);
    const int64_t to = envelopeIndex(end);
    if (to <= from) {
        return power;
    }
    double sum = 0.0;
    for (int64_t n = from; n < to; ++n) {
        sum += envelope[static_cast<std::size_t>(n)];
    }
    return sum / static_cast<double>(to - from);
}

double SignalDecoder::snr(int64_t start, int64_t end) const {
    const double power = powerBetween(start, end);
    // A real carrier of power S has the baseband power S / 2; real noise of density N0 per
    // hertz gives N0 W / 2 in the channel's width W.
    const double channelWidth = 2.0 * tuner->channelHalfWidth();
    const double signal = 2.0 * power - noiseDensity * channelWidth;
    const double noise = std::max(noiseDensity * ModeProfile::noiseBandwidth, 1e-12);
    // Power at the noise's level or under it shows no signal to measure.
    if (signal <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return 10.0 * std::log10(signal / noise);
}

SignalDecoder::PlacedEnd SignalDecoder::refinedEnd(int64_t coarse) const {
    // The carrier's end is where the smoothed baseband power last stands halfway between its
    // typical level before the coarse end and that after it.
    auto indexOf = [&](int64_t sample) { return envelopeIndex(sample); };
    // The finder may see a strong carrier for a while after its end, in the edges of its
    // frames, but never before it, nor before the carrier's onset.
    const int64_t onset = indexOf(carrierStart);
    const int64_t searchFrom =
        std::max(onset, indexOf(coarse - static_cast<int64_t>(1.5 * SignalTuner::inputRate)));
    const int64_t searchTo = indexOf(coarse + static_cast<int64_t>(0.6 * SignalTuner::inputRate));
    std::vector<float> before(envelope.begin() + onset, envelope.begin() + searchFrom);
    std::vector<float> after(envelope.begin() + searchTo, envelope.end());
    if (searchTo - searchFrom < 2 * static_cast<int64_t>(envelopeSmoothing)) {
        return {coarse, false};
    }
    // A carrier that goes on just after the coarse end (beyond the finder's frame) at much its
    // level has not ended there: it turned from its text to idle reversals, whose power stands
    // half a baud either side, away from where the finder looks. Its text ends before the
    // coarse end.
    constexpr double stillOn = 0.5;  // of the carrier's typical power before
    const int64_t beyondFrame = indexOf(coarse + BandFinder::frameSize / 2);
    const std::vector<float> next(envelope.begin() + std::min(beyondFrame, searchTo),
                                  envelope.begin() + searchTo);
    if (before.size() >= envelopeSmoothing && next.size() >= envelopeSmoothing &&
        median(next) > stillOn * median(before)) {
        return {coarse, true};
    }
    // A carrier shorter than the search: its level is the strongest smoothed power in it.
    const double threshold =
        before.size() >= envelopeSmoothing
            ? halfway(after, before, envelopeSmoothing) * static_cast<double>(envelopeSmoothing)
            : 0.5 * strongestSum(std::span(envelope).subspan(
                                     static_cast<std::size_t>(searchFrom),
                                     static_cast<std::size_t>(searchTo - searchFrom)),
                                 envelopeSmoothing);
    // Quiet taken as 0: a gap before a later over on the frequency holds no carrier. Only
    // against the typical level of a carrier longer than the search: a short one's strongest
    // smoothed power (its steady tail) stands far over its reversals.
    if (before.size() >= envelopeSmoothing) {
        const double carrier =
            2.0 * halfway({}, before, envelopeSmoothing) * static_cast<double>(envelopeSmoothing);
        if (const std::optional<int64_t> quiet =
                firstQuiet(searchFrom, carrier, envelopeSmoothing)) {
            return {sampleOfEnvelope(*quiet), false};
        }
    }
    double sum = 0.0;
    for (int64_t n = searchTo - 1; n >= searchFrom; --n) {
        sum += envelope[static_cast<std::size_t>(n)];
        if (searchTo - 1 - n >= static_cast<int64_t>(envelopeSmoothing)) {
            sum -= envelope[static_cast<std::size_t>(n) + envelopeSmoothing];
        }
        if (sum > threshold) {
            return {sampleOfEnvelope(n + static_cast<int64_t>(envelopeSmoothing) / 2), false};
        }
    }
    return {coarse, false};
}

int64_t SignalDecoder::stillOnUntil(int64_t end) const {
    // Its typical smoothed power before the end against the noise's: the carrier is on until
    // the smoothed power stays under halfway between them for eight symbols, or to the last
    // value heard.
    const int64_t from = envelopeIndex(end);
    const int64_t onset = envelopeIndex(carrierStart);
    const auto length = static_cast<int64_t>(envelopeSmoothing);
    if (from - onset < length || !tuner) {
        return end;
    }
    const std::vector<float> before(envelope.begin() + onset, envelope.begin() + from);
    const double noise = noiseDensity * tuner->channelHalfWidth();
    const double threshold = 0.5 * (median(before) + noise) * static_cast<double>(length);
    const std::optional<int64_t> quiet =
        quietFrom(from, length, threshold, std::numeric_limits<double>::infinity());
    return std::max(end, sampleOfEnvelope(quiet.value_or(static_cast<int64_t>(envelope.size()))));
}

std::optional<int64_t> SignalDecoder::firstQuiet(int64_t from, double carrier,
                                                 std::size_t smoothingLength) const {
    // The first point after which the smoothed power stays under the threshold for eight
    // symbols, when it stands far below the carrier's there: a quiet gap, though another over
    // may follow it within the search. With the noise known, the threshold lies halfway
    // between the noise and the carrier on a scale of decibels (idle reversals, or a carrier
    // fading towards its end, stand over it), and the power must stand near the noise: under
    // slow fading the carrier can stay 10 dB down for a second. (The power after the search
    // is no measure of the quiet: the finder may end a carrier in a fade, and its last
    // seconds lie there.)
    constexpr double nearNoise = 2.0;  // times the noise
    const auto length = static_cast<int64_t>(smoothingLength);
    const double noise = noiseDensity * tuner->channelHalfWidth() * static_cast<double>(length);
    // Well over the noise, though, that the noise's own swings and a neighbour's key clicks
    // do not cut the gap short.
    constexpr double overNoise = 4.0;
    const double threshold = noise > 0.0 ? std::max(std::sqrt(noise * carrier),
                                                    std::min(0.5 * carrier, overNoise * noise))
                                         : 0.5 * carrier;
    const double quiet = noise > 0.0 ? nearNoise * noise : quietShare * carrier;
    return quietFrom(from, length, threshold, quiet);
}

std::optional<int64_t> SignalDecoder::quietFrom(int64_t from, int64_t length, double threshold,
                                                double quiet) const {
    const auto quietRun = static_cast<int64_t>(8.0 * symbolLength / decimation);
    const auto span = std::span(envelope).subspan(static_cast<std::size_t>(from));
    double sum = 0.0;
    double held = 0.0;  // the smoothed power summed over the run under the threshold
    int64_t below = 0;
    for (int64_t n = 0; n < static_cast<int64_t>(span.size()); ++n) {
        sum += span[static_cast<std::size_t>(n)];
        if (n >= length) {
            sum -= span[static_cast<std::size_t>(n - length)];
        }
        if (n + 1 < length) {
            continue;
        }
        below = sum < threshold ? below + 1 : 0;
        held = below > 0 ? held + sum : 0.0;
        if (below >= quietRun && held < quiet * static_cast<double>(below)) {
            return from + n - below + 1 - length / 2;
        }
    }
    return std::nullopt;
}

bool SignalDecoder::cancelNeighbour(double frequency, NeighbourCanceller::Reach reach) {
    const std::optional<NeighbourCanceller::Neighbour> neighbour =
        NeighbourCanceller::find(acquisitionInput, frequency, reach);
    if (!neighbour) {
        return false;
    }
    canceller = std::make_unique<NeighbourCanceller>(*neighbour);
    cancellerFrom = firstSample;
    const std::vector<float> heard = std::move(acquisitionInput);
    acquisitionInput = {};
    canceller->process(heard, acquisitionInput);
    probes = {};
    edges = {};
    return true;
}

void SignalDecoder::finish(int64_t carrierEnd, std::vector<TextFragment>& out) {
    if (canceller) {
        std::vector<float> rest;
        canceller->finish(rest);
        takeCleaned(rest, out);
    }
    earlyCopy.reset();
    if (!tuner && !acquisitionInput.empty()) {
        acquire(true, false, out);
    }
    if (!tuner || candidates.empty()) {
        return;
    }
    // Run the filters dry so that the last symbols reach the chain.
    std::vector<float> silence(static_cast<std::size_t>(tunerDelay), 0.0f);
    run(silence, out, false);
    const PlacedEnd end = refinedEnd(carrierEnd);
    carrierEnd = end.at;
    heardUntil = carrierEnd;
    onUntil = stillOnUntil(carrierEnd);
    sideBySide(candidates.size(),
               [&](std::size_t c) { candidates[c].receiver->finish(candidates[c].characters); });
    if (candidates.size() > 1) {
        decideMode(true);
    }
    if (candidates.empty()) {
        return;
    }
    // A character's last code bit is followed by the two 0 bits that end it, so none of the
    // signal's own ends within its last two symbols. A carrier that went on in idle reversals
    // ended its text somewhat before the coarse end (a weak one's last frames of text may miss
    // the finder's threshold): the reversals make no characters, so those up to it are its
    // own, but for a space, which one wrong bit among the reversals makes.
    const auto margin = static_cast<int64_t>(2.0 * symbolLength);
    Candidate& chosen = candidates.front();
    if (end.idleAfter) {
        std::erase_if(chosen.characters, [&](const TextReceiver::Character& character) {
            return character.value == ' ' &&
                   inputPositionOf(chosen, character) > carrierEnd - margin;
        });
    }
    collect(chosen, end.idleAfter ? carrierEnd : carrierEnd - margin, out);
    chosen.characters.clear();
    if (lineOpen) {
        emitLine(out);
    }
}

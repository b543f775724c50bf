#include "tools/decode/SignalDecoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/decode/CarrierEstimator.h"

namespace {

constexpr int16_t chainCentre = 1000;  // Hz, the integer centre every chain is given
constexpr double afcSeconds = 0.5;
constexpr double leadSeconds = 0.1;
constexpr int startPhases =
    3;  // chains per mode, started a third of a symbol apart  // of input before the onset given to
        // the chain         // of input before the onset given to the chain
constexpr double holdSeconds = 5.0;         // longer than a carrier's end takes to be known
constexpr double decidingSeconds = 12.0;    // of a signal heard before its mode is chosen
constexpr double clearBpskCoherence = 0.8;  // of the squared line: BPSK beyond doubt
constexpr double envelopeSeconds = 6.0;     // of baseband power kept to find the carrier's end
constexpr double afcGain = 0.25;
constexpr std::size_t longestLine = 200;  // characters; a longer line is cut here
constexpr double channelWidth = 2.0 * SignalTuner::channelHalfWidth;  // Hz
constexpr double snrBandwidth = 2500.0;                               // Hz
constexpr double levelSmoothing = 1.0 / SignalTuner::basebandRate;    // per baseband value

// The frequency the chain's 16-bit oscillator step really gives for an integer centre.
double chainFrequency(int16_t centre) {
    const auto step =
        static_cast<uint16_t>(static_cast<int64_t>(centre / SignalTuner::inputRate * 65536.0));
    return step * SignalTuner::inputRate / 65536.0;
}

// Halfway between the median power of the quiet values and that of the carrier's, taking the
// quiet level as 0 when too few quiet values are known.
double halfway(std::vector<float> quiet, std::vector<float> carrier, std::size_t fewest) {
    auto median = [](std::vector<float>& values) {
        auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return static_cast<double>(*middle);
    };
    const double low = quiet.size() >= fewest ? median(quiet) : 0.0;
    return 0.5 * (low + median(carrier));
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

}  // namespace

SignalDecoder::SignalDecoder(const AlphabetTables& tables, const Settings& settings,
                             double frequency, int64_t firstSample, int64_t onset)
    : tables(tables),
      settings(settings),
      approximate(frequency),
      firstSample(firstSample),
      carrierStart(onset) {}

void SignalDecoder::process(std::span<const float> input, std::vector<TextFragment>& out) {
    if (tuner) {
        run(input, out, true);
        return;
    }
    acquisitionInput.insert(acquisitionInput.end(), input.begin(), input.end());
    const double needed = static_cast<double>(std::max<int64_t>(carrierStart - firstSample, 0) +
                                              SignalTuner::delay()) +
                          acquisitionSeconds * SignalTuner::inputRate;
    if (static_cast<double>(acquisitionInput.size()) >= needed) {
        acquire(out);
    }
}

void SignalDecoder::acquire(std::vector<TextFragment>& out) {
    SignalTuner probe(approximate, chainFrequency(chainCentre));
    std::vector<std::complex<float>> probeBaseband;
    std::vector<int16_t> unused;
    probe.process(acquisitionInput, probeBaseband, unused);
    refineOnset(probeBaseband);
    // Measure on the carrier only: from the onset on.
    const auto first = static_cast<std::size_t>(std::clamp<int64_t>(
        (carrierStart - firstSample + SignalTuner::delay()) / SignalTuner::decimation, 0,
        static_cast<int64_t>(probeBaseband.size())));
    std::span<const std::complex<float>> measured = std::span(probeBaseband).subspan(first);
    double offset = 0.0;
    bool surelyBpsk = false;
    if (settings.mode) {
        qpsk = *settings.mode != ModulationMode::Bpsk;
        offset =
            CarrierEstimator::offsetFor(qpsk, measured, SignalTuner::basebandRate, settings.reach);
    } else {
        CarrierEstimator::Estimate estimate =
            CarrierEstimator::estimate(measured, SignalTuner::basebandRate, settings.reach);
        qpsk = estimate.qpsk;
        offset = estimate.offset;
        surelyBpsk = estimate.coherence2 > clearBpskCoherence;
    }
    double sum = 0.0;
    for (std::complex<float> z : measured) {
        sum += std::norm(z);
    }
    power = measured.empty() ? 0.0 : sum / static_cast<double>(measured.size());

    tuner = std::make_unique<SignalTuner>(approximate + offset, chainFrequency(chainCentre));
    tuner->setLevel(power);
    // The spectral lines tell a clean BPSK signal at once; otherwise every mode is decoded
    // until the texts show which is right. Until then the AFC follows the fourth-power line,
    // which every mode has.
    std::vector<ModulationMode> modes;
    if (settings.mode) {
        modes = {*settings.mode};
    } else if (surelyBpsk) {
        modes = {ModulationMode::Bpsk};
    } else {
        modes = {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse};
        qpsk = true;
    }
    // The chain's symbol clock starts wherever its first sample falls and takes a while to
    // settle on a weak QPSK signal; chains started a third of a symbol apart give one that
    // starts close to the symbols' own timing, and the texts tell which.
    chosen = modes.front();
    for (ModulationMode mode : modes) {
        for (int phase = 0; phase < startPhases; ++phase) {
            Candidate candidate;
            candidate.receiver = std::make_unique<TextReceiver>(mode, chainCentre, tables);
            candidate.start = static_cast<int64_t>(phase * samplesPerSymbol / startPhases);
            candidates.push_back(std::move(candidate));
        }
    }
    // The chain starts shortly before the onset: one that has listened to noise first can take
    // dozens of characters to lock onto a QPSK signal.
    const auto lead = static_cast<int64_t>(leadSeconds * SignalTuner::inputRate);
    const auto skip = static_cast<std::size_t>(std::clamp<int64_t>(
        carrierStart - lead - firstSample, 0, static_cast<int64_t>(acquisitionInput.size())));
    firstSample += static_cast<int64_t>(skip);
    std::vector<float> replay(acquisitionInput.begin() + static_cast<std::ptrdiff_t>(skip),
                              acquisitionInput.end());
    acquisitionInput = {};
    run(replay, out, true);
}

void SignalDecoder::refineOnset(std::span<const std::complex<float>> values) {
    // The carrier's onset is where the smoothed baseband power first rises halfway from its
    // typical level before the coarse onset (noise, and a strong neighbour's skirt) to its
    // typical level after it.
    constexpr std::size_t smoothingLength = 32;  // baseband values, 46 ms
    const int64_t delayValues = SignalTuner::delay() / SignalTuner::decimation;
    auto indexOf = [&](int64_t sample) {
        return std::clamp<int64_t>((sample - firstSample) / SignalTuner::decimation + delayValues,
                                   0, static_cast<int64_t>(values.size()));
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
    const double threshold =
        halfway(before, after, smoothingLength) * static_cast<double>(smoothingLength);
    double sum = 0.0;
    for (int64_t n = searchFrom; n < searchTo; ++n) {
        sum += std::norm(values[static_cast<std::size_t>(n)]);
        if (n - searchFrom >= static_cast<int64_t>(smoothingLength)) {
            sum -= std::norm(values[static_cast<std::size_t>(n) - smoothingLength]);
        }
        if (sum > threshold) {
            const int64_t start = n - static_cast<int64_t>(smoothingLength) / 2;
            carrierStart = firstSample + (start - delayValues) * SignalTuner::decimation;
            return;
        }
    }
}

void SignalDecoder::run(std::span<const float> input, std::vector<TextFragment>& out, bool live) {
    baseband.clear();
    resynthesised.clear();
    tuner->process(input, baseband, resynthesised);
    if (live) {
        for (std::complex<float> z : baseband) {
            power += levelSmoothing * (std::norm(z) - power);
            envelope.push_back(std::norm(z));
        }
        const auto kept = static_cast<std::size_t>(envelopeSeconds * SignalTuner::basebandRate);
        if (envelope.size() > kept) {
            envelopeStart += static_cast<int64_t>(envelope.size() - kept);
            envelope.erase(envelope.begin(),
                           envelope.begin() + static_cast<std::ptrdiff_t>(envelope.size() - kept));
        }
        tuner->setLevel(power);
        track(baseband);
    }
    for (Candidate& candidate : candidates) {
        const auto skip = std::clamp<int64_t>(candidate.start - candidate.skipped, 0,
                                              static_cast<int64_t>(resynthesised.size()));
        candidate.skipped += skip;
        candidate.receiver->process(
            std::span(resynthesised).subspan(static_cast<std::size_t>(skip)), candidate.characters);
    }
    consumed += static_cast<int64_t>(input.size());
    if (candidates.size() > 1) {
        decideMode(false);
    }
    if (candidates.size() == 1) {
        // Held back until the carrier is known to have lasted that long.
        const auto held = static_cast<int64_t>(holdSeconds * SignalTuner::inputRate);
        collect(candidates.front(), firstSample + consumed - held, out);
    }
}

void SignalDecoder::track(std::span<const std::complex<float>> values) {
    const auto interval = static_cast<std::size_t>(afcSeconds * SignalTuner::basebandRate);
    const int order = qpsk ? 4 : 2;
    for (std::complex<float> z : values) {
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
            previousLine = {};
            remember();
            continue;
        }
        if (std::abs(previousLine) > 0.0) {
            double advance = std::arg(lineSum * std::conj(previousLine));
            double error = advance / (2.0 * std::numbers::pi * order * afcSeconds);
            tuner->setFrequency(tuner->frequency() + afcGain * error);
        }
        previousLine = lineSum;
        remember();
    }
}

void SignalDecoder::remember() {
    // The loop's estimate stands for the middle of the interval it measured, which ended with
    // the latest baseband value.
    const int64_t delayValues = SignalTuner::delay() / SignalTuner::decimation;
    const int64_t measuredAt = firstSample +
                               (basebandSeen - delayValues) * SignalTuner::decimation -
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
    const CarrierEstimator::Line wide = CarrierEstimator::strongestLine(
        recentBaseband, order, SignalTuner::basebandRate, settings.reach);
    const CarrierEstimator::Line here =
        CarrierEstimator::strongestLine(recentBaseband, order, SignalTuner::basebandRate, settled);
    recentBaseband.clear();
    const double offset = wide.frequency / order;
    if (std::abs(offset) < settled || wide.coherence < clearlyStronger * here.coherence) {
        return false;
    }
    tuner->setFrequency(tuner->frequency() + offset);
    return true;
}

void SignalDecoder::decideMode(bool atEnd) {
    const auto heard = static_cast<double>(firstSample + consumed - carrierStart);
    if (!atEnd && heard < decidingSeconds * SignalTuner::inputRate) {
        return;
    }
    // The start whose symbols fall cleanest on the grid (every mode of one start sees the same
    // symbols), then the mode whose text scores best there.
    auto cleanest = std::max_element(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.receiver->symbolQuality() < b.receiver->symbolQuality();
        });
    const int64_t start = cleanest->start;
    std::erase_if(candidates, [&](const Candidate& c) { return c.start != start; });
    for (Candidate& candidate : candidates) {
        candidate.score = 0;
        for (const TextReceiver::Character& character : candidate.characters) {
            candidate.score += characterScore(character.value);
        }
    }
    auto best =
        std::max_element(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    chosen = best->receiver->mode();
    qpsk = chosen != ModulationMode::Bpsk;
    Candidate winner = std::move(*best);
    candidates.clear();
    candidates.push_back(std::move(winner));
}

int64_t SignalDecoder::inputPositionOf(const Candidate& candidate,
                                       const TextReceiver::Character& character) const {
    // The chain's matched filter and symbol timing add two symbols of their own.
    constexpr double chainSymbols = 2.0;
    const double symbols =
        TextReceiver::deliveryDelaySymbols(candidate.receiver->mode()) + chainSymbols;
    return firstSample + candidate.skipped + character.position - SignalTuner::delay() -
           static_cast<int64_t>(symbols * samplesPerSymbol);
}

void SignalDecoder::collect(Candidate& candidate, int64_t lastEnd, std::vector<TextFragment>& out) {
    const auto firstEnd = carrierStart + static_cast<int64_t>(preambleSymbols * samplesPerSymbol);
    std::vector<TextReceiver::Character> later;
    for (const TextReceiver::Character& character : candidate.characters) {
        int64_t end = inputPositionOf(candidate, character);
        if (end > lastEnd) {
            later.push_back(character);
        } else if (end >= firstEnd) {
            place(character.value, end, out);
        }
    }
    candidate.characters.swap(later);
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
    line.mode = chosen;
    line.snr = snr(line.start, line.end);
    line.emitted = firstSample + consumed;
    out.push_back(std::move(line));
    line = TextFragment{};
    lineOpen = false;
}

void SignalDecoder::setNoiseDensity(double density) {
    noiseDensity = density;
}

double SignalDecoder::powerBetween(int64_t start, int64_t end) const {
    const int64_t delayValues = SignalTuner::delay() / SignalTuner::decimation;
    auto indexOf = [&](int64_t sample) {
        return std::clamp<int64_t>(
            (sample - firstSample) / SignalTuner::decimation + delayValues - envelopeStart, 0,
            static_cast<int64_t>(envelope.size()));
    };
    const int64_t from = indexOf(start);
    const int64_t to = indexOf(end);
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
    const double signal = std::max(2.0 * power - noiseDensity * channelWidth, 1e-12);
    const double noise = std::max(noiseDensity * snrBandwidth, 1e-12);
    return 10.0 * std::log10(signal / noise);
}

int64_t SignalDecoder::refinedEnd(int64_t coarse) const {
    // The carrier's end is where the smoothed baseband power last stands halfway between its
    // typical level before the coarse end and that after it.
    constexpr std::size_t smoothingLength = 32;  // baseband values, 46 ms
    const int64_t delayValues = SignalTuner::delay() / SignalTuner::decimation;
    auto indexOf = [&](int64_t sample) {
        return std::clamp<int64_t>(
            (sample - firstSample) / SignalTuner::decimation + delayValues - envelopeStart, 0,
            static_cast<int64_t>(envelope.size()));
    };
    // The finder may see a strong carrier for a while after its end, in the edges of its
    // frames, but never before it.
    const int64_t searchFrom = indexOf(coarse - static_cast<int64_t>(1.5 * SignalTuner::inputRate));
    const int64_t searchTo = indexOf(coarse + static_cast<int64_t>(0.6 * SignalTuner::inputRate));
    std::vector<float> before(envelope.begin(), envelope.begin() + searchFrom);
    std::vector<float> after(envelope.begin() + searchTo, envelope.end());
    if (before.size() < smoothingLength ||
        searchTo - searchFrom < 2 * static_cast<int64_t>(smoothingLength)) {
        return coarse;
    }
    const double threshold =
        halfway(after, before, smoothingLength) * static_cast<double>(smoothingLength);
    double sum = 0.0;
    for (int64_t n = searchTo - 1; n >= searchFrom; --n) {
        sum += envelope[static_cast<std::size_t>(n)];
        if (searchTo - 1 - n >= static_cast<int64_t>(smoothingLength)) {
            sum -= envelope[static_cast<std::size_t>(n) + smoothingLength];
        }
        if (sum > threshold) {
            const int64_t last = n + static_cast<int64_t>(smoothingLength) / 2 + envelopeStart;
            return firstSample + (last - delayValues) * SignalTuner::decimation;
        }
    }
    return coarse;
}

void SignalDecoder::finish(int64_t carrierEnd, std::vector<TextFragment>& out) {
    if (!tuner && !acquisitionInput.empty()) {
        acquire(out);
    }
    if (!tuner) {
        return;
    }
    carrierEnd = refinedEnd(carrierEnd);
    // Run the filters dry so that the last symbols reach the chain.
    std::vector<float> silence(static_cast<std::size_t>(SignalTuner::delay()), 0.0f);
    run(silence, out, false);
    for (Candidate& candidate : candidates) {
        candidate.receiver->finish(candidate.characters);
    }
    if (candidates.size() > 1) {
        decideMode(true);
    }
    // A character's last code bit is followed by the two 0 bits that end it, so none of the
    // signal's own ends within its last two symbols.
    const auto margin = static_cast<int64_t>(2.0 * samplesPerSymbol);
    collect(candidates.front(), carrierEnd - margin, out);
    candidates.front().characters.clear();
    if (lineOpen) {
        emitLine(out);
    }
}

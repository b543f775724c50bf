#include "tools/decode/BandDecoder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double lookBackSeconds = 1.0;  // of input before the onset given to a new signal
constexpr double historySeconds = 8.0;   // of input kept for them
constexpr int absentFrames = 4;          // frames without a carrier that end a signal

}  // namespace

BandDecoder::BandDecoder(const Settings& settings, const AlphabetTables& tables)
    : settings(settings),
      tables(tables),
      finder(settings.centre ? *settings.centre - centreReach : settings.lowest,
             settings.centre ? *settings.centre + centreReach : settings.highest),
      pool(settings.threads) {}

std::span<const float> BandDecoder::recent(int64_t from) const {
    const auto offset = static_cast<std::size_t>(std::max<int64_t>(from - historyStart, 0));
    return std::span(history).subspan(std::min(offset, history.size()));
}

void BandDecoder::process(std::span<const float> block, std::vector<TextFragment>& out) {
    history.insert(history.end(), block.begin(), block.end());
    for (std::size_t start = 0; start < block.size(); start += BandFinder::hop) {
        std::size_t length = std::min<std::size_t>(BandFinder::hop, block.size() - start);
        watch(block.subspan(start, length));
    }
    decodeAll(false);
    for (Signal& signal : signals) {
        out.insert(out.end(), std::make_move_iterator(signal.lines.begin()),
                   std::make_move_iterator(signal.lines.end()));
        signal.lines.clear();
    }
    std::erase_if(signals, [](const Signal& signal) { return signal.end.has_value(); });
    const auto keep = static_cast<std::size_t>(historySeconds * BandFinder::sampleRate);
    if (history.size() > 2 * keep) {
        const std::size_t drop = history.size() - keep;
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
        historyStart += static_cast<int64_t>(drop);
    }
    std::stable_sort(out.begin(), out.end(), [](const TextFragment& a, const TextFragment& b) {
        return a.start < b.start;
    });
}

void BandDecoder::watch(std::span<const float> hop) {
    std::vector<double> busy;
    for (const Signal& signal : signals) {
        if (!signal.end) {
            busy.push_back(signal.decoder->frequency());
        }
    }
    std::vector<BandFinder::Carrier> carriers;
    finder.process(hop, busy, carriers);
    consumed += static_cast<int64_t>(hop.size());
    for (Signal& signal : signals) {
        if (signal.end) {
            continue;
        }
        signal.absent = finder.present(signal.decoder->frequency()) ? 0 : signal.absent + 1;
        if (signal.absent >= absentFrames) {
            // The carrier was last seen in the frame before the first that missed it.
            signal.end =
                finder.lastFrameCentre() - static_cast<int64_t>(absentFrames - 1) * BandFinder::hop;
        }
    }
    for (const BandFinder::Carrier& carrier : carriers) {
        if ((settings.centre && !signals.empty()) || isArtefact(carrier.frequency)) {
            continue;  // one signal at a time at a given centre
        }
        const auto lookBack = static_cast<int64_t>(lookBackSeconds * BandFinder::sampleRate);
        const int64_t first = std::max(carrier.onset - lookBack, historyStart);
        // The finder places a carrier within a couple of hertz; a centre given by hand is
        // looked around more widely.
        constexpr double finderReach = 12.0;  // Hz
        SignalDecoder::Settings decoderSettings{settings.mode, true,
                                                settings.centre ? centreReach : finderReach};
        Signal signal;
        signal.decoder = std::make_unique<SignalDecoder>(
            tables, decoderSettings, settings.centre.value_or(carrier.frequency), first,
            carrier.onset);
        signal.fed = first;
        signal.lastSeen = finder.lastFrameCentre();
        signals.push_back(std::move(signal));
        ++found;
    }
}

bool BandDecoder::isArtefact(double frequency) const {
    // A strong carrier's harmonics (the transmitter's or the sound card's distortion) and the
    // skirts of its spectrum are copies of it, not signals of their own; so is anything
    // further below it than transmitters keep their spurs (the tallowave transmitter's phase
    // steps make some 45 dB down).
    constexpr double reach = 6.0;    // Hz, times the harmonic's number
    constexpr double weaker = 0.01;  // 20 dB
    constexpr int highestHarmonic = 5;
    constexpr double sidelobeReach = 90.0;   // Hz
    constexpr double dynamicRange = 3.0e-4;  // 35 dB
    const double power = finder.power(frequency);
    for (const Signal& signal : signals) {
        const double fundamental = signal.decoder->frequency();
        const double strength = finder.power(fundamental);
        if (power < dynamicRange * strength) {
            return true;
        }
        if (std::abs(frequency - fundamental) < sidelobeReach && power < weaker * strength) {
            return true;
        }
        for (int n = 2; n <= highestHarmonic; ++n) {
            if (std::abs(frequency - n * fundamental) < reach * n && power < weaker * strength) {
                return true;
            }
        }
    }
    return false;
}

void BandDecoder::decodeAll(bool ending) {
    const double density = finder.noiseDensity();
    pool.forEach(signals.size(), [&](std::size_t k) {
        Signal& signal = signals[k];
        signal.decoder->setNoiseDensity(density);
        std::span<const float> input = recent(signal.fed);
        signal.decoder->process(input, signal.lines);
        signal.fed += static_cast<int64_t>(input.size());
        if (ending && !signal.end) {
            signal.end = consumed;
        }
        if (signal.end) {
            signal.decoder->finish(*signal.end, signal.lines);
        }
    });
}

void BandDecoder::finish(std::vector<TextFragment>& out) {
    decodeAll(true);
    for (Signal& signal : signals) {
        out.insert(out.end(), std::make_move_iterator(signal.lines.begin()),
                   std::make_move_iterator(signal.lines.end()));
    }
    signals.clear();
    std::stable_sort(out.begin(), out.end(), [](const TextFragment& a, const TextFragment& b) {
        return a.start < b.start;
    });
}

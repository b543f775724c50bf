#include "band/BandDecoder.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr double lookBackSeconds = 1.0;  // of input before the onset given to a new signal
constexpr double historySeconds = 8.0;   // of input kept for new signals
constexpr int absentFrames = 4;          // frames without a carrier that end a signal
// Input a decoder is given after its carrier's end: just more than the finder takes to see the
// end (its frames after it), so that the last line leaves as soon as the end is known, and
// more than the decoder looks beyond the end to place it.
constexpr double tailSeconds = 0.75;
// The finder places a carrier within a few hertz; a centre given by hand is looked around
// as widely as the band watched.
constexpr double finderReach = 12.0;  // Hz
// Two decoders of one signal found further apart than this many hops (about 3 s) did not start
// on the same first seconds of its carrier: the later one came on a signal already followed.
constexpr int64_t togetherHops = 16;
// Hops between the checkpoints that do not wait for a measurement: about 3 s.
constexpr int64_t checkpointHops = 16;

int64_t samplesOf(double seconds) {
    return static_cast<int64_t>(seconds * ModeProfile::sampleRate);
}

// The input index up to which a carrier present in the finder's last frame is taken to stand,
// for showing its text live: the frame reaches a hop beyond its centre. A character the chain
// makes of the noise just after a carrier's end may show for a moment; the final line holds
// none.
int64_t seenBy(const BandFinder& finder) {
    return finder.lastFrameCentre() + BandFinder::hop;
}

// Around a given centre, as far as the rate given (or the fastest) needs.
double watchedReach(const BandDecoder::Settings& settings) {
    return BandDecoder::centreReach *
           ModeProfile::multipleOf(settings.mode ? settings.mode->rate : ModeProfile::fastestRate);
}

}  // namespace

BandDecoder::BandDecoder(const Settings& settings, const AlphabetTables& tables)
    : settings(settings),
      tables(tables),
      finder(settings.centre ? *settings.centre - watchedReach(settings) : settings.lowest,
             settings.centre ? *settings.centre + watchedReach(settings) : settings.highest),
      pool(settings.threads) {
    pending.reserve(BandFinder::hop);
}

std::vector<TextFragment> BandDecoder::decode(std::span<const float> samples,
                                              const Settings& settings,
                                              const AlphabetTables& tables) {
    BandDecoder decoder(settings, tables);
    std::vector<TextFragment> lines;
    decoder.process(samples, lines);
    decoder.finish(lines);
    return lines;
}

void BandDecoder::process(std::span<const float> block, std::vector<TextFragment>& out) {
    constexpr auto hopLength = static_cast<std::size_t>(BandFinder::hop);
    std::vector<float> whole;
    while (!block.empty()) {
        // Whole hops straight from the block once no earlier input is waiting, else by way of
        // the samples held.
        const std::size_t wanted = hopLength - pending.size();
        const std::size_t taken = std::min(wanted, block.size());
        std::span<const float> part = block.first(taken);
        block = block.subspan(taken);
        const bool finite = std::all_of(part.begin(), part.end(),
                                        [](float sample) { return std::isfinite(sample); });
        if (finite && pending.empty() && taken == hopLength) {
            step(part, out);
            continue;
        }
        for (float sample : part) {
            const bool usable = std::isfinite(sample);
            nonFinite += usable ? 0 : 1;
            pending.push_back(usable ? sample : 0.0f);
        }
        if (pending.size() == hopLength) {
            whole.swap(pending);
            pending.clear();
            step(whole, out);
        }
    }
}

void BandDecoder::finish(std::vector<TextFragment>& out) {
    if (!pending.empty()) {
        std::vector<float> last;
        last.swap(pending);
        step(last, out);
    }
    watch({}, true);
    if (hopsDecoded < hopsWatched) {
        decodeWatched(false, out);
    }
    inputEnded = true;
    for (const std::unique_ptr<Signal>& signal : signals) {
        signal->end = signal->end.value_or(consumed);
    }
    decodeWatched(true, out);
}

void BandDecoder::step(std::span<const float> hop, std::vector<TextFragment>& out) {
    watch(hop);
    const bool checkpoint = atCheckpoint();
    if (checkpoint || settings.partial) {
        decodeWatched(checkpoint, out);
    }
}

bool BandDecoder::atCheckpoint() const {
    if (hopsWatched % checkpointHops == 0) {
        return true;
    }
    // A decoder that will have measured its signal by now: the finder should know its rate
    // from the next hop on.
    return std::any_of(signals.begin(), signals.end(), [&](const std::unique_ptr<Signal>& s) {
        return !s->settled && !s->finished && s->decoder->acquiredBy() <= consumed;
    });
}

void BandDecoder::decodeWatched(bool checkpoint, std::vector<TextFragment>& out) {
    // The costliest first, so that the others fill in around them: those still being measured
    // (every rate probed, every mode decoded), the newest first, then the faster rates (a wider
    // channel at a higher sample rate).
    std::vector<Signal*> live;
    for (auto signal = signals.rbegin(); signal != signals.rend(); ++signal) {
        if (!(*signal)->finished) {
            live.push_back(signal->get());
        }
    }
    std::stable_sort(live.begin(), live.end(), [](const Signal* a, const Signal* b) {
        return std::make_tuple(a->settled, -ModeProfile::multipleOf(a->rate)) <
               std::make_tuple(b->settled, -ModeProfile::multipleOf(b->rate));
    });
    pool.forEach(live.size(), [&](std::size_t k) { feed(*live[k], checkpoint); });
    hopsDecoded = hopsWatched;
    if (checkpoint) {
        dropDuplicates();
    }
    collect(out);
    if (checkpoint) {
        settle();
    }
}

void BandDecoder::feed(Signal& signal, bool checkpoint) {
    const int64_t tail = samplesOf(tailSeconds);
    for (const Hop& hop : hops) {
        if (hop.index < signal.nextHop || signal.finished) {
            continue;
        }
        const int64_t hopEnd = hop.start + static_cast<int64_t>(hop.samples.size());
        feedUntil(signal, signal.end ? std::min(hopEnd, *signal.end + tail) : hopEnd, hop.index);
        if (signal.end && signal.fed >= *signal.end + tail) {
            finishSignal(signal, hop.index);
        }
        if (settings.partial && !signal.finished && !signal.discarded) {
            showPartial(signal, hop.index);
        }
    }
    signal.nextHop = hopsWatched;
    signal.seen.clear();
    if (inputEnded && !signal.finished) {
        finishSignal(signal, hopsWatched);
    }
    if (checkpoint) {
        signal.frequency = signal.decoder->frequency();
        if (signal.decoder->rateKnown()) {
            signal.measuredFirst = signal.settled ? signal.measuredFirst : signal.frequency;
            signal.rate = signal.decoder->mode().rate;
            signal.settled = true;
        }
    }
}

void BandDecoder::feedUntil(Signal& signal, int64_t limit, int64_t hopIndex) {
    std::vector<TextFragment> lines;
    for (const Hop& hop : hops) {
        const int64_t hopEnd = hop.start + static_cast<int64_t>(hop.samples.size());
        if (hopEnd <= signal.fed || hop.start >= limit) {
            continue;
        }
        const auto from = static_cast<std::size_t>(signal.fed - hop.start);
        const auto to = static_cast<std::size_t>(std::min(limit, hopEnd) - hop.start);
        signal.decoder->setNoiseDensity(hop.density);
        signal.decoder->process(std::span(hop.samples).subspan(from, to - from), lines);
        signal.fed += static_cast<int64_t>(to - from);
    }
    keep(signal, lines, hopIndex);
}

void BandDecoder::finishSignal(Signal& signal, int64_t hopIndex) {
    std::vector<TextFragment> lines;
    signal.decoder->finish(*signal.end, lines);
    keep(signal, lines, hopIndex);
    signal.finished = true;
}

void BandDecoder::keep(Signal& signal, std::vector<TextFragment>& lines, int64_t hopIndex) {
    if (signal.discarded) {
        return;
    }
    for (TextFragment& line : lines) {
        line.signal = signal.number;
        signal.lines.push_back({std::move(line), hopIndex});
    }
}

void BandDecoder::showPartial(Signal& signal, int64_t hopIndex) {
    const int64_t seenUntil = signal.seen[static_cast<std::size_t>(hopIndex - signal.nextHop)];
    std::vector<TextFragment> lines = signal.decoder->provisional(seenUntil);
    for (TextFragment& line : lines) {
        auto before = std::find_if(signal.shown.begin(), signal.shown.end(),
                                   [&](const TextFragment& s) { return s.start == line.start; });
        if (before != signal.shown.end() && before->text == line.text &&
            before->mode == line.mode) {
            continue;
        }
        line.signal = signal.number;
        line.partial = true;
        signal.lines.push_back({line, hopIndex});
    }
    signal.shown = std::move(lines);
}

void BandDecoder::collect(std::vector<TextFragment>& out) {
    std::vector<Produced> produced;
    for (const std::unique_ptr<Signal>& signal : signals) {
        produced.insert(produced.end(), std::make_move_iterator(signal->lines.begin()),
                        std::make_move_iterator(signal->lines.end()));
        signal->lines.clear();
    }
    // Within a hop the final lines by start, frequency and signal, then the partial ones by
    // signal; each signal's own in the order it gave them.
    auto key = [](const Produced& p) {
        const TextFragment& line = p.line;
        return std::make_tuple(p.hop, line.partial, line.partial ? 0 : line.start,
                               line.partial ? 0.0 : line.frequency, line.signal);
    };
    std::stable_sort(produced.begin(), produced.end(),
                     [&](const Produced& a, const Produced& b) { return key(a) < key(b); });
    for (Produced& p : produced) {
        out.push_back(std::move(p.line));
    }
}

void BandDecoder::settle() {
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (signal->finished && signal->settled && !signal->discarded &&
            !followsSteadyCarrier(*signal) && !signal->decoder->silent()) {
            retired.push_back({signal->number, signal->frequency, signal->rate, signal->firstHop,
                               signal->end.value_or(consumed), signal->decoder->lineEvidence(),
                               signal->decoder->rateLine()});
        }
    }
    std::erase_if(signals, [](const std::unique_ptr<Signal>& s) { return s->finished; });
    const int64_t oldest = consumed - samplesOf(historySeconds);
    while (!hops.empty() &&
           hops.front().start + static_cast<int64_t>(hops.front().samples.size()) <= oldest) {
        hops.pop_front();
    }
    std::erase_if(retired, [&](const Retired& r) { return r.end < oldest; });
}

void BandDecoder::watch(std::span<const float> hop, bool last) {
    std::vector<BandFinder::Followed> busy;
    std::vector<Signal*> followed;
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (!signal->end) {
            followed.push_back(signal.get());
            signal->steady = signal->steady && finder.steady(signal->settled ? signal->measuredFirst
                                                                             : signal->frequency);
            signal->steadyHops += signal->steady ? 1 : 0;
            busy.push_back({signal->frequency, reachOf(*signal), finder.steady(signal->frequency)});
        }
    }
    std::vector<BandFinder::Carrier> carriers;
    if (last) {
        finder.finish(busy, carriers);
    } else {
        finder.process(hop, busy, carriers);
    }
    hops.push_back(
        {hopsWatched, consumed, std::vector<float>(hop.begin(), hop.end()), finder.noiseDensity()});
    consumed += static_cast<int64_t>(hop.size());
    for (Signal* signal : followed) {
        const bool present = finder.present(signal->frequency, watchedRate(*signal));
        signal->absent = present ? 0 : signal->absent + 1;
        if (present) {
            signal->seenUntil = seenBy(finder);
        }
        // Not before its rate is known: until then the finder watches where it saw the carrier
        // first, which may be a hump of a faster signal's spectrum that fades once the text
        // begins.
        if (signal->absent >= absentFrames && signal->settled) {
            // The carrier was last seen in the frame before the first that missed it.
            signal->end =
                finder.lastFrameCentre() - static_cast<int64_t>(absentFrames - 1) * BandFinder::hop;
        }
    }
    bool centreTaken = !followed.empty();
    for (const BandFinder::Carrier& carrier : carriers) {
        if ((settings.centre && centreTaken) || isArtefact(carrier.frequency)) {
            continue;  // one signal at a time at a given centre
        }
        startSignal(carrier);
        centreTaken = true;
    }
    for (const std::unique_ptr<Signal>& signal : signals) {
        signal->seen.push_back(signal->seenUntil);
    }
    ++hopsWatched;
}

bool BandDecoder::followsSteadyCarrier(const Signal& signal) {
    // Only once the finder has seen the line for a while: two decoders found together on one
    // signal are judged before the finder has looked at either again, and a decoder whose
    // carrier ended at once was never seen steady.
    constexpr int steadyHops = 4;
    return signal.steady && signal.steadyHops >= steadyHops;
}

SymbolRate BandDecoder::reachOf(const Signal& signal) {
    // Until its decoder has measured the rate, a signal may be as wide as the fastest: what
    // the finder sees near it then is reported once the rate is known (the finder's onsets
    // reach back as far as the carrier has stood, and the input is kept that long).
    return signal.settled ? signal.rate : ModeProfile::fastestRate;
}

SymbolRate BandDecoder::watchedRate(const Signal& signal) {
    // Until then over the narrowest window: a weak signal's own, whatever its rate.
    return signal.settled ? signal.rate : ModeProfile::slowestRate;
}

void BandDecoder::dropDuplicates() {
    // Distinct signals stand further apart than the finder's spacing. Two decoders closer than
    // that follow one signal: one of them started on a hump of a faster signal's spectrum
    // (which can look like a slower signal through a narrower channel) or sits on a sideband
    // of its line. Of two found together, the one whose rate showed more plainly is kept (one
    // that saw no line at all has only guessed its rate), then the faster one, then the one
    // whose channel showed the stronger line (it takes in more of the signal), then the one
    // found first; a decoder found well before the other has followed the signal all along and
    // is kept; a decoder found to hold no signal, or following a steady carrier, displaces none.
    struct Claim {
        int evidence;
        SymbolRate rate;
        double line;
        int number;
        int64_t firstHop;
    };
    auto survives = [](const Claim& a, const Claim& b) {
        if (std::abs(a.firstHop - b.firstHop) > togetherHops) {
            return a.firstHop < b.firstHop;
        }
        return std::tie(a.evidence, a.rate, a.line, b.number) >
               std::tie(b.evidence, b.rate, b.line, a.number);
    };
    for (const std::unique_ptr<Signal>& signal : signals) {
        Signal& b = *signal;
        if (b.discarded || !b.settled) {
            continue;
        }
        const Claim claim{b.decoder->lineEvidence(), b.rate, b.decoder->rateLine(), b.number,
                          b.firstHop};
        auto near = [&](double frequency, SymbolRate rate) {
            const double reach = BandFinder::spacing(std::max(rate, b.rate));
            return std::abs(frequency - b.frequency) < reach;
        };
        // A decoder found after a finished one's carrier ended, whose onset reaches back into
        // that carrier, has found the same transmission again: the finished one took it whole.
        const int64_t foundAt = b.firstHop * BandFinder::hop;
        bool duplicate = std::any_of(retired.begin(), retired.end(), [&](const Retired& r) {
            return r.end > b.onset && near(r.frequency, r.rate) &&
                   (foundAt > r.end ||
                    survives({r.evidence, r.rate, r.line, r.number, r.firstHop}, claim));
        });
        for (const std::unique_ptr<Signal>& other : signals) {
            const Signal& a = *other;
            duplicate =
                duplicate || (&a != &b && !a.discarded && a.settled && !followsSteadyCarrier(a) &&
                              !a.decoder->silent() && overlap(a.onset, a.end, b.onset, b.end) &&
                              near(a.frequency, a.rate) &&
                              survives({a.decoder->lineEvidence(), a.rate, a.decoder->rateLine(),
                                        a.number, a.firstHop},
                                       claim));
        }
        if (duplicate) {
            // What it completed by the last hop stays, as if printed hop by hop; nothing after.
            b.discarded = true;
            b.end = b.end.value_or(consumed);
            std::erase_if(b.lines, [&](const Produced& p) { return p.hop + 1 >= hopsWatched; });
        }
    }
}

void BandDecoder::startSignal(const BandFinder::Carrier& carrier) {
    const int64_t first = std::max(carrier.onset - samplesOf(lookBackSeconds), hops.front().start);
    SignalDecoder::Settings decoderSettings{settings.mode,
                                            settings.centre ? centreReach : finderReach, &pool};
    if (!settings.centre) {
        decoderSettings.lowest = settings.lowest;
        decoderSettings.highest = settings.highest;
    }
    decoderSettings.told = settings.centre.has_value();
    decoderSettings.besideStronger = besideStronger(carrier.frequency);
    const double frequency = settings.centre.value_or(carrier.frequency);
    auto signal = std::make_unique<Signal>();
    signal->decoder =
        std::make_unique<SignalDecoder>(tables, decoderSettings, frequency, first, carrier.onset);
    signal->frequency = frequency;
    signal->rate = settings.mode ? settings.mode->rate : carrier.rate;
    signal->fed = first;
    signal->seenUntil = seenBy(finder);
    signal->firstHop = hopsWatched;
    signal->onset = carrier.onset;
    signal->nextHop = hopsWatched;
    signal->number = found;
    signals.push_back(std::move(signal));
    ++found;
}

bool BandDecoder::besideStronger(double frequency) const {
    // Within reach of the skirt of a signal 20 dB stronger in its own window: 100 Hz at
    // 31.25 baud, as many times further at the faster rates.
    constexpr double reach = 100.0;
    constexpr double weaker = 0.01;
    const double power = finder.power(frequency, ModeProfile::slowestRate);
    return std::any_of(signals.begin(), signals.end(), [&](const std::unique_ptr<Signal>& s) {
        const SymbolRate rate = reachOf(*s);
        const double strength = finder.power(s->frequency, rate) / ModeProfile::multipleOf(rate);
        return std::abs(frequency - s->frequency) < reach * ModeProfile::multipleOf(rate) &&
               power < weaker * strength;
    });
}

bool BandDecoder::isArtefact(double frequency) const {
    // A strong carrier's harmonics (the transmitter's or the sound card's distortion) and the
    // skirts of its spectrum are copies of it, not signals of their own; so is anything
    // further below it than transmitters keep their spurs (the tallowave transmitter's phase
    // steps make some 45 dB down).
    constexpr double reach = 6.0;    // Hz, times the harmonic's number
    constexpr double weaker = 0.01;  // 20 dB
    constexpr int highestHarmonic = 5;
    // The skirts of a PSK31 spectrum reach some 27 dB below the carrier 40 Hz out (as many
    // times further out at the faster rates); a signal 60 Hz away (the least spacing) may be
    // 28 dB weaker and still be one. Powers are compared over the windows of each one's rate.
    constexpr double sidelobeReach = 50.0;   // Hz at 31.25 baud
    constexpr double dynamicRange = 3.0e-4;  // 35 dB
    // Further out, sidelobes of other transmitters' spectra stand some 35 dB down (fldigi's at
    // 125 baud, 240 Hz out): signals 30 dB weaker within 8 baud are not taken for signals.
    constexpr double farSidelobeReach = 250.0;  // Hz at 31.25 baud
    constexpr double farWeaker = 1.0e-3;        // 30 dB
    // Powers per bin, each over the window of its own rate.
    auto density = [&](double f, SymbolRate rate) {
        return finder.power(f, rate) / ModeProfile::multipleOf(rate);
    };
    // The candidate's over the narrowest window: a weak slow signal's own, unblurred by a
    // strong neighbour's skirt.
    const double power = density(frequency, ModeProfile::slowestRate);
    for (const std::unique_ptr<Signal>& signal : signals) {
        const SymbolRate rate = reachOf(*signal);
        const double strength = density(signal->frequency, rate);
        const int widths = ModeProfile::multipleOf(rate);
        const double offset = std::abs(frequency - signal->frequency);
        if (power < dynamicRange * strength) {
            return true;
        }
        // Unless it stands clear of the skirt's mirror image on the other side.
        const bool skirt = !finder.clearOfSkirt(frequency, signal->frequency);
        if (skirt && offset < sidelobeReach * widths && power < weaker * strength) {
            return true;
        }
        if (skirt && offset < farSidelobeReach * widths && power < farWeaker * strength) {
            return true;
        }
        for (int n = 2; n <= highestHarmonic; ++n) {
            if (std::abs(frequency - n * signal->frequency) < reach * n * widths &&
                power < weaker * strength) {
                return true;
            }
        }
    }
    return false;
}

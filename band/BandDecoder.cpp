#include "band/BandDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

constexpr double lookBackSeconds = 1.0;      // of input before the onset given to a new signal
constexpr double historySeconds = 8.0;       // of input kept for new signals
constexpr double greatestLagSeconds = 30.0;  // the slowest decoder may fall behind the input
constexpr int absentFrames = 4;              // frames without a carrier that end a signal
// Input a decoder is given after its carrier's end: always more than the finder takes to see
// the end, so that every decoder gets the same input whenever it runs.
constexpr double tailSeconds = 3.0;
// The finder places a carrier within a few hertz; a centre given by hand is looked around
// as widely as the band watched.
constexpr double finderReach = 12.0;  // Hz

// Around a given centre, as far as the rate given (or the fastest) needs.
double watchedReach(const BandDecoder::Settings& settings) {
    return BandDecoder::centreReach * (settings.mode ? settings.mode->rateMultiple() : 4);
}

unsigned threadCount(unsigned requested) {
    return requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

BandDecoder::BandDecoder(const Settings& settings, const AlphabetTables& tables)
    : settings(settings),
      tables(tables),
      finder(settings.centre ? *settings.centre - watchedReach(settings) : settings.lowest,
             settings.centre ? *settings.centre + watchedReach(settings) : settings.highest) {
    for (unsigned t = 0; t < threadCount(settings.threads); ++t) {
        workers.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

BandDecoder::~BandDecoder() {
    for (std::jthread& worker : workers) {
        worker.request_stop();
    }
    wake.notify_all();
}

void BandDecoder::process(std::span<const float> block, std::vector<TextFragment>& out) {
    {
        std::unique_lock<std::mutex> guard(lock);
        awaitMeasurements(guard);
    }
    for (std::size_t start = 0; start < block.size(); start += BandFinder::hop) {
        std::size_t length = std::min<std::size_t>(BandFinder::hop, block.size() - start);
        watch(block.subspan(start, length));
    }
    std::unique_lock<std::mutex> guard(lock);
    // Published once the finder has watched it, with the noise density as of then, so that
    // every decoder sees the same figures whenever it gets to the block.
    chunks.push_back({available,
                      std::make_shared<const std::vector<float>>(block.begin(), block.end()),
                      finder.noiseDensity()});
    available += static_cast<int64_t>(block.size());
    queueReady();
    const auto lag = static_cast<int64_t>(greatestLagSeconds * BandFinder::sampleRate);
    progress.wait(guard, [&] { return available - slowest() <= lag; });
    collect(out, false);
    // Keep what a new signal may need and what every decoder still has to read.
    const auto history = static_cast<int64_t>(historySeconds * BandFinder::sampleRate);
    const int64_t keep = std::min(available - history, slowest());
    while (!chunks.empty() &&
           chunks.front().start + static_cast<int64_t>(chunks.front().samples->size()) <= keep) {
        chunks.pop_front();
    }
}

void BandDecoder::finish(std::vector<TextFragment>& out) {
    std::unique_lock<std::mutex> guard(lock);
    inputEnded = true;
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (!signal->end) {
            signal->end = available;
        }
    }
    queueReady();
    progress.wait(guard, [&] {
        return std::all_of(signals.begin(), signals.end(),
                           [](const std::unique_ptr<Signal>& s) { return s->finished; });
    });
    for (const std::unique_ptr<Signal>& signal : signals) {
        signal->settled = signal->measured;
    }
    collect(out, true);
}

int64_t BandDecoder::slowest() const {
    int64_t least = available;
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (!signal->finished) {
            least = std::min(least, signal->fed);
        }
    }
    return least;
}

void BandDecoder::collect(std::vector<TextFragment>& out, bool all) {
    dropDuplicates();
    for (const std::unique_ptr<Signal>& signal : signals) {
        for (TextFragment& line : signal->lines) {
            if (!signal->discarded) {
                pending.push_back({std::move(line), signal->number, signal->linesCollected++});
            }
        }
        signal->lines.clear();
    }
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (signal->finished && signal->settled && !signal->discarded) {
            retired.push_back({signal->number, signal->frequency, signal->rateMultiple,
                               signal->end.value_or(available)});
        }
    }
    const auto remembered = static_cast<int64_t>(historySeconds * BandFinder::sampleRate);
    std::erase_if(retired, [&](const Retired& r) { return r.end + remembered < available; });
    std::erase_if(signals, [](const std::unique_ptr<Signal>& s) { return s->finished; });
    // No decoder can complete a line before the input it has decoded so far. Lines completed
    // at the same position keep the order in which their signals were found and, within a
    // signal, their own.
    const int64_t watermark = all ? std::numeric_limits<int64_t>::max() : slowest();
    std::sort(pending.begin(), pending.end(), [](const PendingLine& a, const PendingLine& b) {
        return std::tie(a.line.emitted, a.signal, a.sequence) <
               std::tie(b.line.emitted, b.signal, b.sequence);
    });
    auto released = std::partition_point(pending.begin(), pending.end(), [&](const PendingLine& p) {
        return p.line.emitted <= watermark;
    });
    for (auto line = pending.begin(); line != released; ++line) {
        out.push_back(std::move(line->line));
    }
    pending.erase(pending.begin(), released);
}

void BandDecoder::queueReady() {
    for (const std::unique_ptr<Signal>& signal : signals) {
        if (!signal->queued && hasWork(*signal)) {
            signal->queued = true;
            ready.push_back(signal.get());
        }
    }
    wake.notify_all();
}

int64_t BandDecoder::limitOf(const Signal& signal) const {
    const auto tail = static_cast<int64_t>(tailSeconds * BandFinder::sampleRate);
    return signal.end ? std::min(available, *signal.end + tail) : available;
}

bool BandDecoder::canFinish(const Signal& signal, int64_t fed) const {
    const auto tail = static_cast<int64_t>(tailSeconds * BandFinder::sampleRate);
    return signal.end && (fed >= *signal.end + tail || (inputEnded && fed >= available));
}

bool BandDecoder::hasWork(const Signal& signal) const {
    return !signal.finished && (signal.fed < limitOf(signal) || canFinish(signal, signal.fed));
}

void BandDecoder::work(std::stop_token stop) {
    std::vector<TextFragment> lines;
    std::vector<Chunk> input;
    while (true) {
        Signal* signal = nullptr;
        std::optional<int64_t> end;
        int64_t fed = 0;
        int64_t limit = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!wake.wait(guard, stop, [&] { return !ready.empty(); })) {
                return;
            }
            signal = ready.front();
            ready.pop_front();
            end = signal->end;
            fed = signal->fed;
            limit = limitOf(*signal);
            input.clear();
            for (const Chunk& chunk : chunks) {
                if (chunk.start + static_cast<int64_t>(chunk.samples->size()) > fed &&
                    chunk.start < limit) {
                    input.push_back(chunk);
                }
            }
        }
        lines.clear();
        for (const Chunk& chunk : input) {
            const auto from = static_cast<std::size_t>(std::max<int64_t>(fed - chunk.start, 0));
            const auto to = static_cast<std::size_t>(std::min<int64_t>(
                limit - chunk.start, static_cast<int64_t>(chunk.samples->size())));
            std::span<const float> part = std::span(*chunk.samples).subspan(from, to - from);
            signal->decoder->setNoiseDensity(chunk.density);
            signal->decoder->process(part, lines);
            fed += static_cast<int64_t>(part.size());
        }
        // The end it was given, and the input to decide on finishing: what it has read stays
        // unpublished until its lines are, so that no line is released ahead of them.
        bool finishing = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            finishing = end.has_value() && canFinish(*signal, fed);
        }
        if (finishing) {
            signal->decoder->finish(*end, lines);
        }
        signal->frequency = signal->decoder->frequency();
        if (signal->decoder->rateKnown()) {
            signal->rateMultiple = signal->decoder->mode().rateMultiple();
            signal->measured = true;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            signal->fed = fed;
            signal->lines.insert(signal->lines.end(), std::make_move_iterator(lines.begin()),
                                 std::make_move_iterator(lines.end()));
            signal->finished = finishing;
            signal->queued = hasWork(*signal);
            if (signal->queued) {
                ready.push_back(signal);
                wake.notify_one();
            }
        }
        progress.notify_all();
    }
}

void BandDecoder::watch(std::span<const float> hop) {
    std::vector<BandFinder::Followed> busy;
    std::vector<Signal*> followed;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::unique_ptr<Signal>& signal : signals) {
            if (!signal->end) {
                followed.push_back(signal.get());
                busy.push_back({signal->frequency, reachOf(*signal)});
            }
        }
    }
    std::vector<BandFinder::Carrier> carriers;
    finder.process(hop, busy, carriers);
    consumed += static_cast<int64_t>(hop.size());
    for (Signal* signal : followed) {
        signal->absent =
            finder.present(signal->frequency, watchedMultiple(*signal)) ? 0 : signal->absent + 1;
        if (signal->absent >= absentFrames) {
            // The carrier was last seen in the frame before the first that missed it.
            std::lock_guard<std::mutex> guard(lock);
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
}

int BandDecoder::reachOf(const Signal& signal) {
    // Until its decoder has measured the rate, a signal may be as wide as the fastest: what
    // the finder sees near it then is reported once the rate is known (the finder's onsets
    // reach back as far as the carrier has stood, and the input is kept that long).
    return signal.settled ? signal.rateMultiple.load() : 4;
}

int BandDecoder::watchedMultiple(const Signal& signal) {
    // Until then over the narrowest window: a weak signal's own, whatever its rate.
    return signal.settled ? signal.rateMultiple.load() : 1;
}

void BandDecoder::awaitMeasurements(std::unique_lock<std::mutex>& guard) {
    auto due = [&](const Signal& s) { return s.measuredBy <= available; };
    progress.wait(guard, [&] {
        return std::all_of(signals.begin(), signals.end(), [&](const std::unique_ptr<Signal>& s) {
            return s->measured || s->finished || !due(*s);
        });
    });
    for (const std::unique_ptr<Signal>& signal : signals) {
        signal->settled = signal->settled || (signal->measured && due(*signal));
    }
    dropDuplicates();
}

void BandDecoder::dropDuplicates() {
    // Distinct signals stand further apart than the finder's spacing. Two decoders closer than
    // that follow one signal: one of them started on a hump of a faster signal's spectrum
    // (which can look like a slower signal through a narrower channel) or sits on a sideband
    // of its line. The faster one's is kept, or at the same rate the one found first.
    auto survives = [](int multiple, int number, int otherMultiple, int otherNumber) {
        return multiple > otherMultiple || (multiple == otherMultiple && number < otherNumber);
    };
    for (const std::unique_ptr<Signal>& signal : signals) {
        Signal& b = *signal;
        if (b.discarded || !b.settled) {
            continue;
        }
        auto near = [&](double frequency, int multiple) {
            const double reach = BandFinder::spacing(std::max(multiple, b.rateMultiple.load()));
            return std::abs(frequency - b.frequency) < reach;
        };
        bool duplicate = std::any_of(retired.begin(), retired.end(), [&](const Retired& r) {
            return r.end > b.onset && near(r.frequency, r.rateMultiple) &&
                   survives(r.rateMultiple, r.number, b.rateMultiple, b.number);
        });
        for (const std::unique_ptr<Signal>& other : signals) {
            const Signal& a = *other;
            duplicate = duplicate || (&a != &b && !a.discarded && a.settled &&
                                      overlap(a.onset, a.end, b.onset, b.end) &&
                                      near(a.frequency, a.rateMultiple) &&
                                      survives(a.rateMultiple, a.number, b.rateMultiple, b.number));
        }
        if (duplicate) {
            b.discarded = true;
            b.end = b.end.value_or(available);
            std::erase_if(pending, [&](const PendingLine& p) { return p.signal == b.number; });
        }
    }
}

void BandDecoder::startSignal(const BandFinder::Carrier& carrier) {
    std::lock_guard<std::mutex> guard(lock);
    const auto lookBack = static_cast<int64_t>(lookBackSeconds * BandFinder::sampleRate);
    const int64_t oldest = chunks.empty() ? available : chunks.front().start;
    const int64_t first = std::max(carrier.onset - lookBack, oldest);
    SignalDecoder::Settings decoderSettings{settings.mode,
                                            settings.centre ? centreReach : finderReach};
    const double frequency = settings.centre.value_or(carrier.frequency);
    auto signal = std::make_unique<Signal>();
    signal->decoder =
        std::make_unique<SignalDecoder>(tables, decoderSettings, frequency, first, carrier.onset);
    signal->frequency = frequency;
    signal->rateMultiple = settings.mode ? settings.mode->rateMultiple() : carrier.rateMultiple;
    signal->fed = first;
    signal->measuredBy = signal->decoder->acquiredBy();
    signal->number = found;
    signal->onset = carrier.onset;
    signals.push_back(std::move(signal));
    ++found;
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
    auto density = [&](double f, int multiple) { return finder.power(f, multiple) / multiple; };
    // The candidate's over the narrowest window: a weak slow signal's own, unblurred by a
    // strong neighbour's skirt.
    const double power = density(frequency, 1);
    std::vector<BandFinder::Followed> fundamentals;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::unique_ptr<Signal>& signal : signals) {
            fundamentals.push_back({signal->frequency, reachOf(*signal)});
        }
    }
    for (const BandFinder::Followed& fundamental : fundamentals) {
        const double strength = density(fundamental.frequency, fundamental.rateMultiple);
        const double offset = std::abs(frequency - fundamental.frequency);
        if (power < dynamicRange * strength) {
            return true;
        }
        if (offset < sidelobeReach * fundamental.rateMultiple && power < weaker * strength) {
            return true;
        }
        if (offset < farSidelobeReach * fundamental.rateMultiple && power < farWeaker * strength) {
            return true;
        }
        for (int n = 2; n <= highestHarmonic; ++n) {
            if (std::abs(frequency - n * fundamental.frequency) <
                    reach * n * fundamental.rateMultiple &&
                power < weaker * strength) {
                return true;
            }
        }
    }
    return false;
}

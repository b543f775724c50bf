#include "band/BandDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace {

// Input before the onset given to a new signal. A carrier that stands clearly above the
// finder's threshold when it is reported rose above it within a second of its start; one of
// the slowest rate that only just crossed it may have swayed under it with the noise for up to
// 1.6 s before. The faster rates' wider spectra stand less clearly in the finder's window
// when they are as strong, and a second holds two or four times their symbols.
constexpr double clearLookBack = 1.0;   // s
constexpr double faintLookBack = 2.0;   // s
constexpr double clearCarrier = 2.5;    // its power over the finder's threshold, as reported
constexpr double historySeconds = 8.0;  // of input kept for new signals
constexpr int absentFrames = 4;         // frames without a carrier that end a signal
// A strong carrier that faded out, sunk under its typical power in its last frames, may come
// back: the finder waits longer for it (2.2 s) before it ends the signal. A weak one's power
// swings as much with the noise, which lets the finder see it on after its end.
constexpr int fadeFrames = 12;
constexpr double fadedShare = 0.7;       // of its typical power
constexpr double strongFade = 10.0;      // its strongest power over the level it is present above
constexpr std::size_t levelFrames = 16;  // of a carrier's last frames, for its typical power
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
constexpr int clearEvidence = 2;  // SignalDecoder::lineEvidence of a clear line
// Hops between the checkpoints that do not wait for a measurement: about 3 s.
constexpr int64_t checkpointHops = 16;
// Hops (about 24 s) after which the finder takes in what a round's decoders tell of the signals
// they had measured already (a drifted frequency, an end reached): meanwhile it watches on, and
// each signal's decoder goes on to the next rounds, however far behind the others are. What a
// decoder measuring its signal tells is taken in at once, and so is what one tells as it
// finishes.
constexpr int64_t lagHops = 128;
// Hops the finder looks at on the pool at a time (about 12 s), while it watches as many before
// them: long enough for a thread to come free for the looking meanwhile, the decoders' parts
// keeping every thread busy for some milliseconds at a time. Input not shown live waits that
// long to be watched.
constexpr std::size_t lookAheadHops = 64;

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

BandDecoder::~BandDecoder() {
    // The rounds still decoding use the signals and the hops.
    try {
        pool.runUntil([&] {
            return looked.load() &&
                   std::all_of(rounds.begin(), rounds.end(), [](const std::unique_ptr<Round>& r) {
                       return r->remaining.load() == 0;
                   });
        });
    } catch (...) {
    }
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
            queueHop(part, out);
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
            queueHop(whole, out);
        }
    }
}

void BandDecoder::finish(std::vector<TextFragment>& out) {
    watchLooking(out);
    if (!pending.empty()) {
        gathered.push_back(std::move(pending));
        pending.clear();
    }
    for (const std::vector<float>& hop : gathered) {
        std::vector<BandFinder::Look> looks;
        finder.look(hop, looks);
        step(hop, std::move(looks), out);
    }
    gathered.clear();
    std::vector<BandFinder::Look> looks;
    finder.lookAtEnd(looks);
    watch({}, std::move(looks));
    if (hopsDecoded < hopsWatched) {
        startRound(false);
    }
    takeIn(out, true);
    inputEnded = true;
    for (const std::shared_ptr<Signal>& signal : signals) {
        // A carrier waited for after it faded out, and missed in as many frames as end any
        // other, ends where it went, as any other does: the wait may run past the input's end,
        // and an end placed there, seconds after the carrier went, lies beyond where the
        // decoder looks for the true end (a transmitter's steady carrier cut off abruptly,
        // then silence).
        const bool gone = signal->fadedOut && signal->absent >= absentFrames;
        signal->end = signal->end.value_or(gone ? signal->missedFrom : consumed);
    }
    startRound(true);
    takeIn(out, true);
}

void BandDecoder::queueHop(std::span<const float> hop, std::vector<TextFragment>& out) {
    if (settings.partial) {
        std::vector<BandFinder::Look> looks;
        finder.look(hop, looks);
        step(hop, std::move(looks), out);
        return;
    }
    gathered.emplace_back(hop.begin(), hop.end());
    if (gathered.size() == lookAheadHops) {
        watchLookedAt(out);
    }
}

void BandDecoder::watchLookedAt(std::vector<TextFragment>& out) {
    pool.runUntil([&] { return looked.load(); }, true);
    std::vector<Unwatched> ready = std::exchange(looking, {});
    for (std::vector<float>& hop : gathered) {
        looking.push_back({std::move(hop), {}});
    }
    gathered.clear();
    // The finder's frames depend on the input alone, not on the signals followed.
    looked = false;
    pool.post(
        [this] {
            for (Unwatched& hop : looking) {
                finder.look(hop.samples, hop.looks);
            }
            looked = true;
        },
        true);
    for (Unwatched& hop : ready) {
        step(hop.samples, std::move(hop.looks), out);
    }
}

void BandDecoder::watchLooking(std::vector<TextFragment>& out) {
    pool.runUntil([&] { return looked.load(); }, true);
    for (Unwatched& hop : std::exchange(looking, {})) {
        step(hop.samples, std::move(hop.looks), out);
    }
}

void BandDecoder::step(std::span<const float> hop, std::vector<BandFinder::Look> looks,
                       std::vector<TextFragment>& out) {
    watch(hop, std::move(looks));
    const bool checkpoint = atCheckpoint();
    if (checkpoint || settings.partial) {
        startRound(checkpoint);
    }
    takeIn(out, false);
    if (settings.partial) {
        // Live: every hop's lines at once.
        conclude(out, true);
    }
}

bool BandDecoder::atCheckpoint() const {
    if (hopsWatched % checkpointHops == 0) {
        return true;
    }
    // A decoder that will have measured its signal by now: the finder should know its rate
    // as soon as the round has been taken in.
    return std::any_of(signals.begin(), signals.end(), [&](const std::shared_ptr<Signal>& s) {
        return !s->view.settled && !s->view.finished && s->view.acquiring &&
               s->view.acquiredBy <= consumed;
    });
}

void BandDecoder::startRound(bool checkpoint) {
    auto round = std::make_unique<Round>();
    round->number = roundsStarted++;
    round->hops = hopsWatched;
    round->consumed = consumed;
    round->checkpoint = checkpoint;
    round->inputEnded = inputEnded;
    for (const std::shared_ptr<Signal>& signal : signals) {
        if (signal->view.finished) {
            continue;
        }
        auto item = std::make_unique<Item>();
        item->signal = signal;
        item->round = round.get();
        // A new signal's decoder starts on the seconds before it was found.
        for (const HopPtr& hop : hops) {
            if (!signal->submitted || hop->index >= signal->nextHop) {
                item->hops.push_back(hop);
            }
        }
        item->end = signal->end;
        item->neighbourFrom = std::exchange(signal->neighbourFrom, std::nullopt);
        item->seen = std::move(signal->seen);
        signal->seen.clear();
        item->nextHop = signal->nextHop;
        item->showPartial = settings.partial && !signal->view.discarded;
        item->showEarly = item->showPartial && !signal->view.settled && standsAlone(*signal);
        // A signal whose decoder finishes in this round is taken in at once too: how long its
        // decoder heard the carrier tells which decoders found since are copies of it.
        const bool finishing = signal->end && consumed >= *signal->end + samplesOf(tailSeconds);
        item->takeInAt = hopsWatched + (signal->view.settled && !finishing ? lagHops : 0);
        item->urgent = !signal->view.settled || finishing;
        signal->nextHop = hopsWatched;
        signal->submitted = true;
        if (checkpoint && signal->view.acquiredBy <= consumed) {
            signal->view.acquiring = false;
        }
        round->items.push_back(std::move(item));
    }
    hopsDecoded = hopsWatched;
    round->remaining = round->items.size();
    // The costliest first, so that the others fill in around them: those still being measured
    // (every rate probed, every mode decoded), the newest first, then the faster rates (a wider
    // channel at a higher sample rate).
    std::vector<Item*> order;
    for (auto item = round->items.rbegin(); item != round->items.rend(); ++item) {
        order.push_back(item->get());
    }
    std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
        const View& x = a->signal->view;
        const View& y = b->signal->view;
        return std::make_tuple(x.settled, -ModeProfile::multipleOf(x.rate)) <
               std::make_tuple(y.settled, -ModeProfile::multipleOf(y.rate));
    });
    rounds.push_back(std::move(round));
    // A signal being measured is decoded here, the others being handed out first: the finder
    // waits for it anyway. Others being measured go to the pool ahead of the rest, to be
    // measured beside it.
    std::shared_ptr<Signal> here;
    for (Item* item : order) {
        if (!schedule(*item, item->urgent && !here)) {
            here = item->signal;
        }
    }
    if (here) {
        decodeQueued(here);
    }
    if (checkpoint) {
        // The oldest input is let go; the rounds decoding hold what they use.
        const int64_t oldest = consumed - samplesOf(historySeconds);
        while (!hops.empty() &&
               hops.front()->start + static_cast<int64_t>(hops.front()->samples.size()) <= oldest) {
            hops.pop_front();
        }
    }
}

bool BandDecoder::schedule(Item& item, bool here) {
    const std::shared_ptr<Signal>& signal = item.signal;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(queues);
        signal->queued.push_back(&item);
        start = !signal->running;
        signal->running = true;
    }
    if (start && here) {
        return false;
    }
    if (start) {
        pool.post([this, signal] { decodeQueued(signal); }, item.urgent);
    }
    return true;
}

void BandDecoder::decodeQueued(const std::shared_ptr<Signal>& signal) {
    Item* item = nullptr;
    {
        std::lock_guard<std::mutex> guard(queues);
        item = signal->queued.front();
    }
    try {
        feed(*item);
    } catch (...) {
        std::lock_guard<std::mutex> guard(queues);
        if (!failure) {
            failure = std::current_exception();
        }
    }
    Round& round = *item->round;
    item->decoded = true;
    bool more = false;
    bool urgent = false;
    {
        std::lock_guard<std::mutex> guard(queues);
        signal->queued.pop_front();
        more = !signal->queued.empty();
        // Ahead of the others while an item the finder waits for is queued behind it.
        urgent = std::any_of(signal->queued.begin(), signal->queued.end(),
                             [](const Item* queued) { return queued->urgent; });
        signal->running = more;
    }
    // The item is the round's, which may go as soon as this is counted.
    round.remaining.fetch_sub(1);
    if (more) {
        pool.post([this, signal] { decodeQueued(signal); }, urgent);
    }
}

void BandDecoder::feed(Item& item) {
    Signal& signal = *item.signal;
    if (item.neighbourFrom) {
        signal.decoder->expectNeighbour(*item.neighbourFrom);
    }
    const int64_t tail = samplesOf(tailSeconds);
    for (const HopPtr& hop : item.hops) {
        if (hop->index < item.nextHop || signal.finished) {
            continue;
        }
        const int64_t hopEnd = hop->start + static_cast<int64_t>(hop->samples.size());
        feedUntil(item, item.end ? std::min(hopEnd, *item.end + tail) : hopEnd, hop->index);
        if (item.end && signal.fed >= *item.end + tail) {
            finishSignal(item, hop->index);
        }
        if (item.showPartial && !signal.finished) {
            showPartial(item, hop->index);
        }
        // A signal being measured meanwhile has its parts done first.
        pool.helpRounds();
    }
    if (item.round->inputEnded && !signal.finished) {
        finishSignal(item, item.round->hops);
    }
    item.finished = signal.finished;
    const SignalDecoder& decoder = *signal.decoder;
    item.figures = {
        decoder.frequency(),        decoder.rateKnown(),       decoder.mode().rate,
        decoder.silent(),           decoder.lineEvidence(),    decoder.rateLine(),
        decoder.acquiredBy(),       decoder.besideNeighbour(), decoder.cancelsNeighbour(),
        decoder.cancelsBothSides(), decoder.heardOnUntil(),    !decoder.modeChosen()};
}

void BandDecoder::feedUntil(Item& item, int64_t limit, int64_t hopIndex) {
    Signal& signal = *item.signal;
    std::vector<TextFragment> lines;
    for (const HopPtr& hop : item.hops) {
        const int64_t hopEnd = hop->start + static_cast<int64_t>(hop->samples.size());
        if (hopEnd <= signal.fed || hop->start >= limit) {
            continue;
        }
        const auto from = static_cast<std::size_t>(signal.fed - hop->start);
        const auto to = static_cast<std::size_t>(std::min(limit, hopEnd) - hop->start);
        signal.decoder->setNoiseDensity(hop->density);
        signal.decoder->process(std::span(hop->samples).subspan(from, to - from), lines);
        signal.fed += static_cast<int64_t>(to - from);
    }
    keep(item, lines, hopIndex);
}

void BandDecoder::finishSignal(Item& item, int64_t hopIndex) {
    std::vector<TextFragment> lines;
    item.signal->decoder->finish(*item.end, lines);
    keep(item, lines, hopIndex);
    item.signal->finished = true;
}

void BandDecoder::keep(Item& item, std::vector<TextFragment>& lines, int64_t hopIndex) {
    for (TextFragment& line : lines) {
        line.signal = item.signal->number;
        item.lines.push_back({std::move(line), hopIndex});
    }
}

void BandDecoder::showPartial(Item& item, int64_t hopIndex) {
    Signal& signal = *item.signal;
    const int64_t seenUntil = item.seen[static_cast<std::size_t>(hopIndex - item.nextHop)];
    std::vector<TextFragment> lines = signal.decoder->provisional(seenUntil, item.showEarly);
    for (TextFragment& line : lines) {
        auto before = std::find_if(signal.shown.begin(), signal.shown.end(),
                                   [&](const TextFragment& s) { return s.start == line.start; });
        if (before != signal.shown.end() && before->text == line.text &&
            before->mode == line.mode) {
            continue;
        }
        line.signal = signal.number;
        line.partial = true;
        item.lines.push_back({line, hopIndex});
    }
    signal.shown = std::move(lines);
}

void BandDecoder::conclude(std::vector<TextFragment>& out, bool wait) {
    for (const std::unique_ptr<Round>& round : rounds) {
        if (round->concluded) {
            continue;
        }
        if (!round->decided) {
            return;
        }
        if (round->remaining.load() != 0) {
            if (!wait) {
                return;
            }
            pool.runUntil([&] { return round->remaining.load() == 0; });
        }
        {
            std::lock_guard<std::mutex> guard(queues);
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        concludeRound(*round, out);
    }
}

void BandDecoder::concludeRound(Round& round, std::vector<TextFragment>& out) {
    // Within a hop the final lines by start, frequency and signal, then the partial ones by
    // signal; each signal's own in the order it gave them. A duplicate prints what it completed
    // before the last hop of the round that found it out; nothing after.
    std::vector<Produced> produced;
    for (const std::unique_ptr<Item>& item : round.items) {
        const int64_t discardedIn = item->signal->discardedIn;
        if (discardedIn >= 0 && discardedIn < round.number) {
            continue;
        }
        if (discardedIn == round.number) {
            std::erase_if(item->lines, [&](const Produced& p) { return p.hop + 1 >= round.hops; });
        }
        produced.insert(produced.end(), std::make_move_iterator(item->lines.begin()),
                        std::make_move_iterator(item->lines.end()));
        item->lines.clear();
    }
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
    round.concluded = true;
}

void BandDecoder::takeIn(std::vector<TextFragment>& out, bool all) {
    // Each signal's figures in the order of the rounds, and at a checkpoint, once those of the
    // signals not yet measured are in, the duplicates and the signals done.
    for (const std::unique_ptr<Round>& round : rounds) {
        for (const std::unique_ptr<Item>& item : round->items) {
            if (item->takenIn || (!all && item->takeInAt > hopsWatched)) {
                continue;
            }
            if (!item->decoded.load()) {
                // Only this far: the other signals go on decoding. The finder waits for a
                // signal being measured with nothing else in hand.
                pool.runUntil([&] { return item->decoded.load(); }, item->urgent);
            }
            takeIn(*round, *item);
            item->takenIn = true;
        }
        if (!round->decided) {
            if (round->checkpoint) {
                dropDuplicates(*round);
                settle(*round);
            }
            round->decided = true;
        }
    }
    {
        std::lock_guard<std::mutex> guard(queues);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    conclude(out, all);
    while (!rounds.empty() && rounds.front()->concluded &&
           std::all_of(rounds.front()->items.begin(), rounds.front()->items.end(),
                       [](const std::unique_ptr<Item>& item) { return item->takenIn; })) {
        rounds.pop_front();
    }
}

void BandDecoder::takeIn(const Round& round, const Item& item) {
    View& view = item.signal->view;
    const Figures& figures = item.figures;
    if (round.checkpoint) {
        view.frequency = figures.frequency;
        if (figures.rateKnown) {
            if (!view.settled) {
                view.measuredFirst = view.frequency;
                view.centred = !finder.lopsided(view.frequency, figures.rate);
            }
            view.rate = figures.rate;
            view.settled = true;
        }
    }
    view.lineEvidence = figures.lineEvidence;
    view.crowded = figures.crowded;
    view.cancelling = figures.cancelling;
    view.cancellingBoth = figures.cancellingBoth;
    view.rateLine = figures.rateLine;
    view.silent = figures.silent;
    if (figures.acquiredBy != view.acquiredBy) {
        view.acquiredBy = figures.acquiredBy;
        view.acquiring = true;
    }
    view.finished = view.finished || item.finished;
    view.heardOnUntil = figures.heardOnUntil;
    view.unchosen = figures.unchosen;
}

void BandDecoder::watch(std::span<const float> hop, std::vector<BandFinder::Look> looks) {
    std::vector<BandFinder::Followed> busy;
    std::vector<Signal*> followed;
    for (const std::shared_ptr<Signal>& signal : signals) {
        if (!signal->end) {
            followed.push_back(signal.get());
            signal->steady =
                signal->steady && finder.steady(signal->view.settled ? signal->view.measuredFirst
                                                                     : signal->view.frequency);
            signal->steadyHops += signal->steady ? 1 : 0;
            // A steady carrier is told from a PSK31 signal by the humps of the latter's
            // spectrum beside its centre; a faster signal's lie far beyond the few bins looked
            // at, where its spectrum may look as narrow as a line for a moment.
            const bool wide = signal->view.settled && signal->view.rate != ModeProfile::slowestRate;
            busy.push_back({signal->view.frequency, reachOf(*signal),
                            !wide && finder.steady(signal->view.frequency),
                            unproven(signal->view)});
        }
    }
    std::vector<BandFinder::Carrier> carriers;
    for (BandFinder::Look& look : looks) {
        finder.take(std::move(look), busy, carriers);
    }
    hops.push_back(std::make_shared<const Hop>(Hop{
        hopsWatched, consumed, std::vector<float>(hop.begin(), hop.end()), finder.noiseDensity()}));
    consumed += static_cast<int64_t>(hop.size());
    for (Signal* signal : followed) {
        const double presence = finder.presence(signal->view.frequency, watchedRate(*signal));
        const bool present = presence > 1.0;
        signal->absent = present ? 0 : signal->absent + 1;
        if (present) {
            signal->seenUntil = seenBy(finder);
            signal->lineAtEnd = finder.steady(signal->view.frequency);
            remember(*signal, presence);
        }
        if (signal->absent == 1) {
            signal->fadedOut = fadedOut(*signal);
            signal->missedFrom = finder.lastFrameCentre();
        }
        // Not before its rate is known: until then the finder watches where it saw the carrier
        // first, which may be a hump of a faster signal's spectrum that fades once the text
        // begins.
        const int ending = signal->fadedOut ? fadeFrames : absentFrames;
        if (signal->absent >= ending && signal->view.settled) {
            // The carrier was last seen in the frame before the first that missed it.
            signal->end =
                finder.lastFrameCentre() - static_cast<int64_t>(ending - 1) * BandFinder::hop;
        }
    }
    bool centreTaken = !followed.empty();
    for (const BandFinder::Carrier& carrier : carriers) {
        if (isArtefact(carrier.frequency)) {
            continue;
        }
        warnOfNeighbour(carrier);
        if (settings.centre && centreTaken) {
            continue;  // one signal at a time at a given centre
        }
        startSignal(carrier);
        centreTaken = true;
    }
    for (const std::shared_ptr<Signal>& signal : signals) {
        signal->seen.push_back(signal->seenUntil);
    }
    ++hopsWatched;
}

void BandDecoder::remember(Signal& signal, double presence) {
    signal.levels.push_back(presence);
    if (signal.levels.size() > levelFrames) {
        signal.levels.pop_front();
    }
}

bool BandDecoder::fadedOut(const Signal& signal) {
    // Frames overlap by half: a carrier that ends, or whose text turns to idle reversals (whose
    // power lies half a baud either side of the window), still fills the frame two before the
    // last one it shows in. A fading one has sunk there already.
    constexpr std::size_t framesBack = 3;
    // Beside a stronger neighbour the window takes in the swings of its skirt, which would keep
    // the carrier on after its end. A carrier last seen as a steady line was cut off, not
    // faded: a transmitter's steady carrier after its idle reversals, which at 125 baud lie
    // outside the window, so that the frame two before the last one holds the gap they left;
    // and in a clean recording its power sinks in the finder's frames only as the floor the
    // finder allows below the strongest line rises with it.
    if (signal.levels.size() < levelFrames || signal.stronger || signal.view.crowded ||
        signal.lineAtEnd) {
        return false;
    }
    // Its power in the last frames it was seen in, over the level it is present above.
    std::vector<double> levels(signal.levels.begin(), signal.levels.end());
    auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    return *std::max_element(levels.begin(), levels.end()) > strongFade &&
           signal.levels[signal.levels.size() - framesBack] < fadedShare * *middle;
}

bool BandDecoder::followsSteadyCarrier(const Signal& signal) {
    // Only once the finder has seen the line for a while: two decoders found together on one
    // signal are judged before the finder has looked at either again, and a decoder whose
    // carrier ended at once was never seen steady.
    constexpr int steadyHops = 4;
    return signal.steady && signal.steadyHops >= steadyHops;
}

bool BandDecoder::drawnToStronger(const Signal& signal) {
    // Between a weak signal and a far stronger one, the skirt of the stronger one (and its
    // products with the signal) raise lines of their own some 1.2 to 1.4 baud from it; a
    // steady carrier has no skirt, and a signal closer to it is the signal's own. A decoder
    // measured there that walked toward the stronger signal from where the finder saw it
    // follows such a line: it is one of the stronger signal's copies, and a signal of its own
    // there is found again. (The finder may see a weak signal some 20 Hz off; measured further
    // out, it is left alone.) A decoder that took the stronger signal out follows no line of it.
    constexpr double walkedBauds = 0.15;
    constexpr double skirtNearest = 1.0;  // bauds from the stronger signal
    constexpr double skirtFurthest = 1.5;
    if (!signal.stronger || !signal.view.settled || signal.view.cancelling) {
        return false;
    }
    const double baud = ModeProfile::baudOf(signal.view.rate);
    const double toward = std::copysign(1.0, *signal.stronger - signal.foundAt);
    const double fromStronger = std::abs(*signal.stronger - signal.view.measuredFirst);
    return (signal.view.measuredFirst - signal.foundAt) * toward > walkedBauds * baud &&
           fromStronger > skirtNearest * baud && fromStronger < skirtFurthest * baud;
}

SymbolRate BandDecoder::reachOf(const Signal& signal) {
    // Until its decoder has measured the rate, a signal may be as wide as the fastest: what
    // the finder sees near it then is reported once the rate is known (the finder's onsets
    // reach back as far as the carrier has stood, and the input is kept that long).
    return signal.view.settled ? signal.view.rate : ModeProfile::fastestRate;
}

SymbolRate BandDecoder::watchedRate(const Signal& signal) {
    // Until then over the narrowest window: a weak signal's own, whatever its rate.
    return signal.view.settled ? signal.view.rate : ModeProfile::slowestRate;
}

void BandDecoder::dropDuplicates(const Round& round) {
    // Distinct signals stand further apart than the finder's spacing. Two decoders closer than
    // that follow one signal: one of them started on a hump of a faster signal's spectrum
    // (which can look like a slower signal through a narrower channel) or sits on a sideband
    // of its line. Of two found together that measured carriers apart (by more than an eighth
    // of a baud), the one measured at the signal's centre is kept: the other measured a tone of
    // its preamble (half a baud off), a QPSK sideline (a quarter) or a hump of its spectrum,
    // where the line at its baud can stand as plainly and its text is garbage until the loop
    // finds the carrier. Otherwise the one whose rate showed more plainly is kept (one that saw
    // no line at all has only guessed its rate), then the one whose channel showed the stronger
    // line (it takes in more of the signal), then the faster one, then the one found first; but
    // of two rates measured over a quarter of the faster baud apart, the faster one before the
    // line: the slower sits on a hump of its spectrum, half its baud or more off its carrier.
    // (Two closer measured the same carrier, where a faster phantom on a weak slower signal's
    // noise may show its line as plainly.) A decoder found well before the other has followed
    // the signal all along and is kept, unless it is unproven (no line at its rate, no text yet)
    // and the other showed a clear line, measured over a quarter of its baud away: then it
    // followed noise beside the signal; a decoder found to hold no signal, or following a steady
    // carrier, displaces none.
    struct Claim {
        double measured;  // Hz, where its decoder first measured the carrier
        bool centred;
        int evidence;
        SymbolRate rate;
        double line;
        int number;
        int64_t firstHop;
        bool unproven = false;
    };
    auto survives = [](const Claim& a, const Claim& b) {
        if (std::abs(a.firstHop - b.firstHop) > togetherHops) {
            const Claim& earlier = a.firstHop < b.firstHop ? a : b;
            const Claim& later = a.firstHop < b.firstHop ? b : a;
            const bool noiseFirst =
                earlier.unproven && later.evidence == clearEvidence &&
                std::abs(a.measured - b.measured) > ModeProfile::baudOf(later.rate) / 4.0;
            return (a.firstHop < b.firstHop) != noiseFirst;
        }
        const double apart = ModeProfile::baudOf(std::max(a.rate, b.rate)) / 8.0;
        if (a.centred != b.centred && std::abs(a.measured - b.measured) > apart) {
            return a.centred;
        }
        const bool onHump =
            a.rate != b.rate &&
            std::abs(a.measured - b.measured) > ModeProfile::baudOf(std::max(a.rate, b.rate)) / 4.0;
        if (!onHump) {
            return std::tie(a.evidence, a.line, a.rate, b.number) >
                   std::tie(b.evidence, b.line, b.rate, a.number);
        }
        return std::tie(a.evidence, a.rate, a.line, b.number) >
               std::tie(b.evidence, b.rate, b.line, a.number);
    };
    auto claimOf = [](const Signal& s) {
        return Claim{s.view.measuredFirst, s.view.centred, s.view.lineEvidence, s.view.rate,
                     s.view.rateLine,      s.number,       s.firstHop,          unproven(s.view)};
    };
    for (const std::shared_ptr<Signal>& signal : signals) {
        Signal& b = *signal;
        if (b.view.discarded || !b.view.settled) {
            continue;
        }
        const Claim claim = claimOf(b);
        // A decoder measured beside a neighbour is held near where the finder saw it, at least
        // the spacing from every signal followed: only one measured clearly closer (a few tenths
        // of a hertz off are the measure's own error) follows the neighbour.
        auto near = [&](double frequency, SymbolRate rate) {
            constexpr double heldShare = 0.95;
            const double reach = (b.view.crowded ? heldShare : 1.0) *
                                 BandFinder::spacing(std::max(rate, b.view.rate));
            return std::abs(frequency - b.view.frequency) < reach;
        };
        // A decoder found after a finished one's carrier ended, whose onset reaches back into
        // that carrier (its idle reversals after the text included), has found the same
        // transmission again: the finished one took it whole.
        const int64_t foundAt = b.firstHop * BandFinder::hop;
        bool duplicate =
            drawnToStronger(b) ||
            std::any_of(retired.begin(), retired.end(), [&](const Retired& r) {
                return r.heard > b.onset && near(r.frequency, r.rate) &&
                       (foundAt > r.end || survives({r.measured, r.centred, r.evidence, r.rate,
                                                     r.line, r.number, r.firstHop},
                                                    claim));
            });
        // So has one found after the carrier of another still in the finder's view ended (its
        // decoder done, or about to be: the finder learns that some seconds later).
        auto heardEnd = [](const Signal& a) {
            return a.end ? std::optional(std::max(*a.end, a.view.heardOnUntil)) : std::nullopt;
        };
        for (const std::shared_ptr<Signal>& other : signals) {
            const Signal& a = *other;
            duplicate = duplicate || (&a != &b && !a.view.discarded && a.view.settled &&
                                      !followsSteadyCarrier(a) && !a.view.silent &&
                                      overlap(a.onset, heardEnd(a), b.onset, b.end) &&
                                      near(a.view.frequency, a.view.rate) &&
                                      ((a.end && foundAt > *a.end) || survives(claimOf(a), claim)));
        }
        if (duplicate) {
            // What it completed by the last hop stays, as if printed hop by hop; nothing after.
            b.view.discarded = true;
            b.discardedIn = round.number;
            b.end = b.end.value_or(round.consumed);
        }
    }
}

void BandDecoder::settle(const Round& round) {
    for (const std::shared_ptr<Signal>& signal : signals) {
        const View& view = signal->view;
        if (view.finished && view.settled && !view.discarded && !followsSteadyCarrier(*signal) &&
            !view.silent) {
            const int64_t end = signal->end.value_or(round.consumed);
            retired.push_back({signal->number, view.frequency, view.rate, signal->firstHop, end,
                               std::max(end, view.heardOnUntil), view.lineEvidence, view.rateLine,
                               view.measuredFirst, view.centred});
        }
    }
    std::erase_if(signals, [](const std::shared_ptr<Signal>& s) { return s->view.finished; });
    const int64_t oldest = round.consumed - samplesOf(historySeconds);
    std::erase_if(retired, [&](const Retired& r) { return r.heard < oldest; });
}

bool BandDecoder::standsAlone(const Signal& signal) const {
    // A copy on a hump of a signal's spectrum lies within the fastest rate's spacing of it.
    const double reach = BandFinder::spacing(SymbolRate::Baud125);
    auto near = [&](double frequency) {
        return std::abs(frequency - signal.view.frequency) < reach;
    };
    const bool beside = std::any_of(signals.begin(), signals.end(), [&](const auto& other) {
        return other.get() != &signal && !other->view.discarded && !other->view.silent &&
               near(other->view.frequency);
    });
    return !beside && std::none_of(retired.begin(), retired.end(), [&](const Retired& r) {
        return r.heard > signal.onset && near(r.frequency);
    });
}

void BandDecoder::startSignal(const BandFinder::Carrier& carrier) {
    const SymbolRate rate = settings.mode ? settings.mode->rate : carrier.rate;
    const bool faint = rate == ModeProfile::slowestRate && carrier.clarity < clearCarrier;
    const double lookBack = faint ? faintLookBack : clearLookBack;
    const int64_t first = std::max(carrier.onset - samplesOf(lookBack), hops.front()->start);
    SignalDecoder::Settings decoderSettings{settings.mode,
                                            settings.centre ? centreReach : finderReach, &pool};
    if (!settings.centre) {
        decoderSettings.lowest = settings.lowest;
        decoderSettings.highest = settings.highest;
    }
    decoderSettings.told = settings.centre.has_value();
    const std::optional<double> stronger = besideStronger(carrier.frequency);
    decoderSettings.besideStronger = stronger.has_value();
    decoderSettings.early = settings.partial;
    const double frequency = settings.centre.value_or(carrier.frequency);
    auto signal = std::make_shared<Signal>();
    signal->decoder =
        std::make_unique<SignalDecoder>(tables, decoderSettings, frequency, first, carrier.onset);
    signal->view.frequency = frequency;
    signal->view.rate = settings.mode ? settings.mode->rate : carrier.rate;
    signal->view.acquiredBy = signal->decoder->acquiredBy();
    signal->view.acquiring = true;
    signal->fed = first;
    signal->seenUntil = seenBy(finder);
    signal->firstHop = hopsWatched;
    signal->onset = carrier.onset;
    signal->foundAt = carrier.frequency;
    signal->stronger = stronger;
    signal->nextHop = hopsWatched;
    signal->number = found;
    signals.push_back(std::move(signal));
    ++found;
}

std::optional<double> BandDecoder::besideStronger(double frequency) const {
    // Within reach of the skirt of a signal 20 dB stronger in its own window: 100 Hz at
    // 31.25 baud, as many times further at the faster rates. The nearest such signal.
    constexpr double reach = 100.0;
    constexpr double weaker = 0.01;
    const double power = finder.power(frequency, ModeProfile::slowestRate);
    std::optional<double> nearest;
    for (const std::shared_ptr<Signal>& s : signals) {
        const SymbolRate rate = reachOf(*s);
        const double strength =
            finder.power(s->view.frequency, rate) / ModeProfile::multipleOf(rate);
        const double distance = std::abs(frequency - s->view.frequency);
        if (distance < reach * ModeProfile::multipleOf(rate) && power < weaker * strength &&
            (!nearest || distance < std::abs(frequency - *nearest))) {
            nearest = s->view.frequency;
        }
    }
    return nearest;
}

void BandDecoder::warnOfNeighbour(const BandFinder::Carrier& carrier) {
    // The canceller takes out BPSK31 neighbours 30-47 Hz away; the finder may see a new one
    // on a hump of its spectrum, half a baud off. A steady carrier is notched instead.
    constexpr double nearest = 25.0;  // Hz
    constexpr double furthest = 55.0;
    constexpr double stronger = 30.0;       // 15 dB, over the narrowest window
    constexpr double sameNeighbour = 10.0;  // Hz
    if (finder.steady(carrier.frequency)) {
        return;
    }
    const double power = finder.power(carrier.frequency, ModeProfile::slowestRate);
    for (const std::shared_ptr<Signal>& signal : signals) {
        const View& view = signal->view;
        const double distance = std::abs(carrier.frequency - view.frequency);
        const bool told = signal->neighbourAt &&
                          std::abs(*signal->neighbourAt - carrier.frequency) < sameNeighbour;
        if (!signal->end && view.settled && view.rate == ModeProfile::slowestRate &&
            !view.cancellingBoth && !told && distance > nearest && distance < furthest &&
            power > stronger * finder.power(view.frequency, ModeProfile::slowestRate)) {
            signal->neighbourFrom = consumed;
            signal->neighbourAt = carrier.frequency;
        }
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
    for (const std::shared_ptr<Signal>& signal : signals) {
        const SymbolRate rate = reachOf(*signal);
        const double strength = density(signal->view.frequency, rate);
        const int widths = ModeProfile::multipleOf(rate);
        const double offset = std::abs(frequency - signal->view.frequency);
        if (power < dynamicRange * strength) {
            return true;
        }
        // Unless it stands clear of the skirt's mirror image on the other side.
        const bool skirt = !finder.clearOfSkirt(frequency, signal->view.frequency);
        if (skirt && offset < sidelobeReach * widths && power < weaker * strength) {
            return true;
        }
        if (skirt && offset < farSidelobeReach * widths && power < farWeaker * strength) {
            return true;
        }
        for (int n = 2; n <= highestHarmonic; ++n) {
            if (std::abs(frequency - n * signal->view.frequency) < reach * n * widths &&
                power < weaker * strength) {
                return true;
            }
        }
    }
    return false;
}

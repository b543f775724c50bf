#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "band/BandFinder.h"
#include "band/SignalDecoder.h"
#include "band/TextFragment.h"
#include "band/WorkerPool.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"

// Finds, follows and decodes every signal of a band, from samples in memory or as the input
// streams by. The input is cut into hops of the finder's, at fixed input positions whatever the
// blocks it comes in. The finder watches each hop as it comes and starts or ends signals. At
// checkpoints (every few seconds of input, and at the hop by which a decoder will have measured
// its signal) a round gives every signal's decoder the hops watched since the last round. The
// rounds run on a worker pool while the finder watches on: each signal's decoder goes on to its
// part of the next round as soon as it is done with this one, whatever the others' progress.
// What a round's decoders tell (frequencies and rates, which are done) comes into the finder's
// view at fixed hops: at once for a signal that was being measured, whose decoder the finder
// waits for, some seconds later for one measured already; then, at a checkpoint, duplicates are
// dropped. The lines completed are handed out round by round in a fixed order: by the hop that
// completed them, then start, frequency and signal number. Every decision depends on input
// positions only, so the output is a function of the input and the settings: the same for any
// number of threads, any block sizes and any timing.
//
// The decoders run once per checkpoint, or, to show partial lines live, once per hop (and each
// hop's lines are then handed out at once).
class BandDecoder {
  public:
    struct Settings {
        double lowest = 200.0;            // Hz
        double highest = 3500.0;          // Hz
        std::optional<double> centre;     // Hz: decode the one signal there
        std::optional<ModeProfile> mode;  // fixed by hand
        unsigned threads = 0;             // 0: one per core
        // Also the line so far of each signal whenever it grows or changes, flagged partial,
        // for watching a live band.
        bool partial = false;
    };

    // Hz watched on each side of a given centre at 31.25 baud (as many times that as the rate is
    // faster).
    static constexpr double centreReach = 15.0;

    BandDecoder(const Settings& settings, const AlphabetTables& tables);
    BandDecoder(const BandDecoder&) = delete;
    BandDecoder& operator=(const BandDecoder&) = delete;
    ~BandDecoder();

    // The whole of a band (at ModeProfile::sampleRate), decoded: its lines in output order.
    static std::vector<TextFragment> decode(std::span<const float> samples,
                                            const Settings& settings, const AlphabetTables& tables);

    // Consumes the next block of input (any length, at ModeProfile::sampleRate) and appends the
    // lines that are ready. Samples that are not finite are taken as 0.
    void process(std::span<const float> block, std::vector<TextFragment>& out);
    // At the end of the input: ends every signal and appends all remaining lines.
    void finish(std::vector<TextFragment>& out);

    int signalsFound() const { return found; }
    int64_t nonFiniteSamples() const { return nonFinite; }

  private:
    struct Hop {
        int64_t index;  // of the hops of the input
        int64_t start;  // input index of its first sample
        std::vector<float> samples;
        double density;  // the finder's noise density once it had watched the hop
    };
    using HopPtr = std::shared_ptr<const Hop>;

    // A line a decoder gave, with where it goes in the output.
    struct Produced {
        TextFragment line;
        int64_t hop;  // the hop whose decoding completed it
    };

    // What a decoder tells of its signal once it has decoded a round's hops.
    struct Figures {
        double frequency = 0.0;
        bool rateKnown = false;
        SymbolRate rate = ModeProfile::slowestRate;
        bool silent = false;
        int lineEvidence = 0;
        double rateLine = 0.0;
        int64_t acquiredBy = 0;
        bool crowded = false;
        bool cancelling = false;
        bool cancellingBoth = false;
        int64_t heardOnUntil = 0;  // SignalDecoder::heardOnUntil, once finished
        bool unchosen = false;     // not SignalDecoder::modeChosen
    };

    // What the finder knows of a signal: as found, then as of the decoding rounds taken in.
    struct View {
        double frequency = 0.0;
        SymbolRate rate = ModeProfile::slowestRate;
        bool settled = false;     // its decoder has measured rate and carrier
        int lineEvidence = 0;     // how plainly its rate showed (SignalDecoder::lineEvidence)
        double rateLine = 0.0;    // and its line's significance (SignalDecoder::rateLine)
        bool crowded = false;     // measured beside a neighbour (SignalDecoder::besideNeighbour)
        bool cancelling = false;  // its neighbour taken out (SignalDecoder::cancelsNeighbour)
        bool cancellingBoth = false;  // one on each side (SignalDecoder::cancelsBothSides)
        double measuredFirst = 0.0;   // Hz, where its decoder first measured it
        // The finder's spectrum stood even about measuredFirst then, not higher to one side: the
        // decoder measured the signal's centre, not a tone or hump of its spectrum.
        bool centred = true;
        bool silent = false;  // or found no signal there
        bool discarded = false;
        bool finished = false;     // its decoder has delivered its last line
        int64_t acquiredBy = 0;    // the input index at which its decoder next measures
        int64_t heardOnUntil = 0;  // once finished: its carrier's end, idle after the text included
        bool acquiring = false;    // acquiredBy has not yet brought on a checkpoint
        bool unchosen = false;     // its decoder never chose a mode: nothing printed yet
    };

    struct Round;
    struct Signal;

    // One signal's part of a round: its decoder given the hops watched up to the round's last.
    struct Item {
        std::shared_ptr<Signal> signal;
        Round* round = nullptr;
        std::vector<HopPtr> hops;    // from the first the decoder has not been given in full
        std::optional<int64_t> end;  // the finder's, as of the round
        std::optional<int64_t> neighbourFrom;  // Signal::neighbourFrom, to tell the decoder
        std::vector<int64_t> seen;  // the signal's seenUntil as of each hop from nextHop on
        int64_t nextHop = 0;        // the first hop not yet decoded
        bool showPartial = false;
        // Before its measure, from its decoder's early copy: no other signal near it, of which
        // it may be a copy (found on a hump of a signal's spectrum), until the duplicates are
        // dropped among the measured ones.
        bool showEarly = false;
        // The hop after which the finder takes in its figures: at once for a signal not yet
        // measured, whose rate the finder waits for; later for one followed already.
        int64_t takeInAt = 0;
        bool urgent = false;  // taken in at once: decoded ahead of the others
        bool takenIn = false;
        std::atomic<bool> decoded = false;
        // Filled in by the decoding:
        std::vector<Produced> lines;
        Figures figures;
        bool finished = false;  // the signal's decoder delivered its last line by the round's end
    };

    // The decoders given the hops watched up to a checkpoint (or, live, a hop), each signal's
    // after its own part of the round before. The finder goes on meanwhile.
    struct Round {
        int64_t number = 0;
        int64_t hops = 0;      // watched by then
        int64_t consumed = 0;  // input samples watched by then
        bool checkpoint = false;
        bool inputEnded = false;
        std::vector<std::unique_ptr<Item>> items;  // by signal number
        std::atomic<std::size_t> remaining = 0;    // items not yet decoded
        bool decided = false;                      // the duplicates dropped (at a checkpoint)
        bool concluded = false;                    // its lines handed out
    };

    struct Signal {
        int number = 0;                  // in the order the signals were found
        int64_t firstHop = 0;            // the hop it was found in
        int64_t onset = 0;               // input index, the finder's
        double foundAt = 0.0;            // Hz, where the finder saw it
        std::optional<double> stronger;  // Hz, a far stronger signal beside it when found
        // A strong signal found beside it later: the input index by which it was found, until
        // its decoder is told; and where (Hz), so that it is told once.
        std::optional<int64_t> neighbourFrom;
        std::optional<double> neighbourAt;
        std::unique_ptr<SignalDecoder> decoder;
        // The decoder's side, touched only by the round decoding it:
        int64_t fed = 0;  // input index up to which it has been decoded
        bool finished = false;
        std::vector<TextFragment> shown;  // the partial lines last shown
        std::deque<Item*> queued;         // its items not yet decoded, in round order (lock)
        bool running = false;             // an item of it is being decoded (lock)
        // The finder's side:
        View view;
        // The finder has seen nothing but a steady carrier since it was found, where it was
        // found and, once measured, where its decoder first measured it (a loop may later pull
        // towards a signal beside it): a line without symbols, which holds no text and claims no
        // signal beside it.
        bool steady = true;
        int steadyHops = 0;         // hops watched while steady
        int absent = 0;             // frames in a row without its carrier
        std::deque<double> levels;  // its presence in the last frames it was seen in
        bool fadedOut = false;      // it sank under its typical power before it went
        bool lineAtEnd = false;     // the finder saw a steady line in the last frame it was seen
        int64_t missedFrom = 0;     // centre of the first frame that missed it, since it went
        int64_t seenUntil = 0;      // input index up to which the finder saw its carrier
        std::vector<int64_t> seen;  // seenUntil as of each hop watched since the last round
        int64_t nextHop = 0;        // the first hop not yet given to a round
        std::optional<int64_t> end;
        bool submitted = false;    // has been given to a round
        int64_t discardedIn = -1;  // the round at whose checkpoint it was found a duplicate
    };

    struct Retired {
        int number;
        double frequency;  // Hz, its decoder's last
        SymbolRate rate;
        int64_t firstHop;  // the hop it was found in
        int64_t end;       // input index, the finder's
        int64_t heard;     // and its decoder's, idle reversals after the text included
        int evidence;      // how plainly its decoder's rate showed (lineEvidence)
        double line;       // and its line's significance (rateLine)
        double measured;   // Hz, where its decoder first measured the carrier
        bool centred;      // there at the signal's centre (View::centred)
    };
    // Whether a signal not yet measured stands on its own: no signal in the finder's view near
    // it but those found to be noise or copies, nor one finished whose carrier it reaches into.
    bool standsAlone(const Signal& signal) const;
    // Two decoders follow one signal only while both carriers are on the air: a carrier that
    // ended before another's onset was an earlier over on that frequency.
    static bool overlap(int64_t onset, std::optional<int64_t> end, int64_t otherOnset,
                        std::optional<int64_t> otherEnd) {
        return (!end || *end > otherOnset) && (!otherEnd || *otherEnd > onset);
    }

    // A whole hop of input: watched at once when shown live; otherwise gathered, the finder
    // looking at a few hops' frames on the pool while it watches the few before.
    void queueHop(std::span<const float> hop, std::vector<TextFragment>& out);
    // Watches the hops whose frames the finder has looked at, and has those gathered looked at
    // meanwhile.
    void watchLookedAt(std::vector<TextFragment>& out);
    // Waits for the finder's looks at the hops gathered last, and watches those hops.
    void watchLooking(std::vector<TextFragment>& out);
    // Watches one hop (a whole one but for the input's last) with the finder's looks at the
    // frames it completes, and starts a round when a checkpoint or, live, every hop calls for
    // it.
    void step(std::span<const float> hop, std::vector<BandFinder::Look> looks,
              std::vector<TextFragment>& out);
    void watch(std::span<const float> hop, std::vector<BandFinder::Look> looks);
    // Whether a round is to take the decoders' figures after the hop watched last.
    bool atCheckpoint() const;
    // Gives every signal not known to be done the hops watched since the last round.
    void startRound(bool checkpoint);
    // Queues an item behind its signal's earlier ones; false where it is the signal's next
    // and here: the caller is to decode it (decodeQueued).
    bool schedule(Item& item, bool here = false);
    // Decodes a signal's queued items one at a time (on the pool).
    void decodeQueued(const std::shared_ptr<Signal>& signal);
    // Gives a signal's decoder an item's hops, one at a time, each up to its end or to the
    // signal's end and the tail after it, and finishes it there.
    void feed(Item& item);
    void feedUntil(Item& item, int64_t limit, int64_t hop);
    void finishSignal(Item& item, int64_t hop);
    void keep(Item& item, std::vector<TextFragment>& lines, int64_t hop);
    void showPartial(Item& item, int64_t hop);
    // Hands out the lines of the rounds decoded, in order. wait: of every round started.
    void conclude(std::vector<TextFragment>& out, bool wait);
    void concludeRound(Round& round, std::vector<TextFragment>& out);
    // Takes what the rounds tell into the finder's view as their times come (all: every round
    // started), waiting for them where they are not yet decoded.
    void takeIn(std::vector<TextFragment>& out, bool all);
    void takeIn(const Round& round, const Item& item);
    // The later of two decoders that measured the same carrier (a wide signal's spectrum can
    // show two peaks as it starts) prints nothing.
    void dropDuplicates(const Round& round);
    // At a checkpoint: the signals known to be done leave the finder's view.
    void settle(const Round& round);
    // The rate the finder watches a signal's presence with.
    static SymbolRate watchedRate(const Signal& signal);
    static void remember(Signal& signal, double presence);
    // Whether a carrier just gone had sunk far under its typical power in its last frames.
    static bool fadedOut(const Signal& signal);
    static bool followsSteadyCarrier(const Signal& signal);
    // Measured without any line at its rate, and no text shown yet: perhaps a phantom on noise.
    static bool unproven(const View& view) {
        return view.settled && view.lineEvidence == 0 && view.unchosen && !view.silent;
    }
    static bool drawnToStronger(const Signal& signal);
    std::optional<double> besideStronger(double frequency) const;
    // The rate that the finder keeps other carriers and artefacts away by.
    static SymbolRate reachOf(const Signal& signal);
    bool isArtefact(double frequency) const;
    // A carrier found beside signals measured before it: those it is far stronger than and
    // near enough to reach into their channels are to look for it in their input.
    void warnOfNeighbour(const BandFinder::Carrier& carrier);
    void startSignal(const BandFinder::Carrier& carrier);

    Settings settings;
    const AlphabetTables& tables;
    BandFinder finder;
    WorkerPool pool;
    std::vector<float> pending;  // input not yet a whole hop
    // A hop not yet watched, and the finder's looks at the frames it completes.
    struct Unwatched {
        std::vector<float> samples;
        std::vector<BandFinder::Look> looks;
    };
    std::vector<std::vector<float>> gathered;  // whole hops, not yet looked at
    std::vector<Unwatched> looking;            // being looked at on the pool
    std::atomic<bool> looked = true;           // the looking is done
    int64_t consumed = 0;                      // input samples watched so far
    int64_t hopsWatched = 0;
    int64_t hopsDecoded = 0;  // given to rounds
    bool inputEnded = false;
    int found = 0;
    int64_t nonFinite = 0;
    int64_t roundsStarted = 0;
    std::deque<HopPtr> hops;                       // the last seconds of input, for new signals
    std::vector<std::shared_ptr<Signal>> signals;  // the finder's: not known to be done
    std::deque<std::unique_ptr<Round>> rounds;     // started, not yet all taken in
    std::vector<Retired> retired;  // signals finished in the last seconds, for dropDuplicates
    std::mutex queues;             // every signal's queued and running
    std::exception_ptr failure;    // the first a decoding threw (queues)
};

#pragma once

#include <cstdint>
#include <deque>
#include <memory>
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
// blocks it comes in. The finder watches each hop as it comes and starts or ends signals; then
// every signal's decoder is given the hops watched (the decoders side by side on a worker pool)
// and the lines completed are collected in a fixed order: by the hop that completed them, then
// start, frequency and signal number. What the finder knows of the decoders (their frequencies
// and rates, which duplicate which, which are done) is brought up to date at checkpoints: every
// few seconds of input and as soon as a decoder has measured its signal. Every decision depends
// on input positions only, so the output is a function of the input and the settings: the same
// for any number of threads, any block sizes and any timing.
//
// The decoders run once per checkpoint, or, to show partial lines live, once per hop.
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

    // A line a decoder gave, with where it goes in the output.
    struct Produced {
        TextFragment line;
        int64_t hop;  // the hop whose decoding completed it
    };

    struct Signal {
        std::unique_ptr<SignalDecoder> decoder;
        int number = 0;        // in the order the signals were found
        int64_t firstHop = 0;  // the hop it was found in
        int64_t onset = 0;     // input index, the finder's
        // As of the last checkpoint (or as found):
        double frequency = 0.0;
        SymbolRate rate = ModeProfile::slowestRate;
        bool settled = false;  // its decoder has measured rate and carrier
        // The finder has seen nothing but a steady carrier since it was found, where it was
        // found and, once measured, where its decoder first measured it (a loop may later pull
        // towards a signal beside it): a line without symbols, which holds no text and claims no
        // signal beside it.
        bool steady = true;
        int steadyHops = 0;          // hops watched while steady
        double measuredFirst = 0.0;  // Hz
        int absent = 0;              // frames in a row without its carrier
        int64_t seenUntil = 0;       // input index up to which the finder saw its carrier
        // seenUntil as of each hop watched since the last decoding, the first for nextHop.
        std::vector<int64_t> seen;
        int64_t nextHop = 0;  // the first hop not yet decoded
        int64_t fed = 0;      // input index up to which it has been decoded
        std::optional<int64_t> end;
        bool finished = false;   // its decoder has delivered its last line
        bool discarded = false;  // a second decoder of a signal followed already: prints nothing
        std::vector<Produced> lines;      // completed since the last collection
        std::vector<TextFragment> shown;  // the partial lines last shown
    };

    struct Retired {
        int number;
        double frequency;  // Hz, its decoder's last
        SymbolRate rate;
        int64_t firstHop;  // the hop it was found in
        int64_t end;       // input index
        int evidence;      // how plainly its decoder's rate showed (lineEvidence)
        double line;       // and its line's significance (rateLine)
    };
    // Two decoders follow one signal only while both carriers are on the air: a carrier that
    // ended before another's onset was an earlier over on that frequency.
    static bool overlap(int64_t onset, std::optional<int64_t> end, int64_t otherOnset,
                        std::optional<int64_t> otherEnd) {
        return (!end || *end > otherOnset) && (!otherEnd || *otherEnd > onset);
    }

    // Watches one hop (a whole one but for the input's last) and decodes the hops watched when
    // a checkpoint or, live, every hop calls for it.
    void step(std::span<const float> hop, std::vector<TextFragment>& out);
    // last: the input has ended, the finder looks at its last samples.
    void watch(std::span<const float> hop, bool last = false);
    // Whether the finder's view of the decoders is brought up to date after the hop watched
    // last.
    bool atCheckpoint() const;
    void decodeWatched(bool checkpoint, std::vector<TextFragment>& out);
    // Gives a signal's decoder the hops watched, one at a time, each up to its end or to the
    // signal's end and the tail after it, and finishes it there.
    void feed(Signal& signal, bool checkpoint);
    void feedUntil(Signal& signal, int64_t limit, int64_t hop);
    void finishSignal(Signal& signal, int64_t hop);
    // Takes the lines a decoder gave while decoding a hop (none once it is discarded).
    void keep(Signal& signal, std::vector<TextFragment>& lines, int64_t hop);
    void showPartial(Signal& signal, int64_t hop);
    void collect(std::vector<TextFragment>& out);
    // At a checkpoint: the signals done leave the finder's view, the oldest input is let go.
    void settle();
    // The later of two decoders that measured the same carrier (a wide signal's spectrum can
    // show two peaks as it starts) prints nothing.
    void dropDuplicates();
    // The rate the finder watches a signal's presence with.
    static SymbolRate watchedRate(const Signal& signal);
    // The rate that the finder keeps other carriers and artefacts away by.
    static bool followsSteadyCarrier(const Signal& signal);
    bool besideStronger(double frequency) const;
    static SymbolRate reachOf(const Signal& signal);
    bool isArtefact(double frequency) const;
    void startSignal(const BandFinder::Carrier& carrier);

    Settings settings;
    const AlphabetTables& tables;
    BandFinder finder;
    WorkerPool pool;
    std::vector<float> pending;  // input not yet a whole hop
    int64_t consumed = 0;        // input samples watched so far
    int64_t hopsWatched = 0;
    int64_t hopsDecoded = 0;
    bool inputEnded = false;
    int found = 0;
    int64_t nonFinite = 0;
    std::deque<Hop> hops;  // the last seconds of input, for new signals
    std::vector<std::unique_ptr<Signal>> signals;
    std::vector<Retired> retired;  // signals finished in the last seconds, for dropDuplicates
};

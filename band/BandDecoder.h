#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "band/BandFinder.h"
#include "band/SignalDecoder.h"
#include "band/TextFragment.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"

// Finds, follows and decodes every signal of a band as the input streams by. The finder runs on
// the calling thread; each signal is decoded by whichever worker thread is free, as far as the
// input has come, so that the signals' decoders run side by side and no worker waits for the
// others. The last seconds of input are kept so that each signal's decoder starts shortly
// before its carrier's onset, whenever the finder notices it; the calling thread waits when the
// slowest decoder falls too far behind, which bounds the memory.
//
// Lines come out in the order in which their decoders completed them (by input position, then
// frequency), once no decoder can still complete an earlier one: the same order on any number
// of threads.
class BandDecoder {
  public:
    struct Settings {
        double lowest = 200.0;            // Hz
        double highest = 3500.0;          // Hz
        std::optional<double> centre;     // Hz: decode the one signal there
        std::optional<ModeProfile> mode;  // fixed by hand
        unsigned threads = 0;             // 0: one per core
    };

    // Hz watched on each side of a given centre at 31.25 baud (times the rate multiple).
    static constexpr double centreReach = 15.0;

    BandDecoder(const Settings& settings, const AlphabetTables& tables);
    BandDecoder(const BandDecoder&) = delete;
    BandDecoder& operator=(const BandDecoder&) = delete;
    ~BandDecoder();

    // Consumes a block of input (11025 Hz) and appends the lines that are ready.
    void process(std::span<const float> block, std::vector<TextFragment>& out);
    // At the end of the input: ends every signal and appends all remaining lines.
    void finish(std::vector<TextFragment>& out);

    int signalsFound() const { return found; }

  private:
    struct Chunk {
        int64_t start;  // input index of its first sample
        std::shared_ptr<const std::vector<float>> samples;
        double density = 0.0;  // the finder's noise density once it had watched the chunk
    };

    struct Signal {
        std::unique_ptr<SignalDecoder> decoder;  // used by one worker at a time
        std::atomic<double> frequency;           // the decoder's, for the calling thread
        std::atomic<int> rateMultiple;           // the decoder's once measured
        std::atomic<bool> measured = false;      // the decoder has measured rate and carrier
        int64_t measuredBy = 0;                  // input index by which it will have
        int guessed = 1;                         // the finder's rate multiple (or the one given)
        // Guarded by the lock, set by the calling thread once the input published has passed
        // measuredBy: from then on the finder uses the decoder's rate.
        bool settled = false;
        int absent = 0;     // frames in a row without its carrier
        int number = 0;     // in the order the signals were found
        int64_t onset = 0;  // input index, the finder's
        int linesCollected = 0;
        // Guarded by the lock:
        int64_t fed = 0;  // input index up to which it has been decoded
        std::optional<int64_t> end;
        bool queued = false;     // waiting for a worker or with one
        bool finished = false;   // its decoder has delivered its last line
        bool discarded = false;  // a second decoder of a signal followed already: prints nothing
        std::vector<TextFragment> lines;
    };

    void watch(std::span<const float> hop);
    // With the lock held: waits until every decoder that has been given the input it measures
    // its signal on has measured it, and settles those, so that the finder's view of the signals
    // depends only on the input position, not on the workers' timing; then ends the later of two
    // decoders that measured the same carrier (a wide signal's spectrum can show two peaks as it
    // starts).
    void awaitMeasurements(std::unique_lock<std::mutex>& guard);
    // The rate multiple the finder watches a signal's presence with.
    static int watchedMultiple(const Signal& signal);
    void dropDuplicates();
    // The rate multiple that the finder keeps other carriers and artefacts away by.
    static int reachOf(const Signal& signal);
    bool isArtefact(double frequency) const;
    void startSignal(const BandFinder::Carrier& carrier);
    void queueReady();  // with the lock held
    void work(std::stop_token stop);
    void collect(std::vector<TextFragment>& out, bool all);  // with the lock held
    int64_t slowest() const;                                 // with the lock held
    // With the lock held: the input up to which a signal's decoder is given samples, whether it
    // can be finished, and whether a worker has something to do for it.
    int64_t limitOf(const Signal& signal) const;
    bool canFinish(const Signal& signal, int64_t fed) const;
    bool hasWork(const Signal& signal) const;

    Settings settings;
    const AlphabetTables& tables;
    BandFinder finder;
    int64_t consumed = 0;  // input samples watched so far
    int found = 0;

    mutable std::mutex lock;
    std::condition_variable_any wake;      // work is ready
    std::condition_variable_any progress;  // a worker finished a turn
    std::deque<Chunk> chunks;              // the input from the oldest sample still needed
    int64_t available = 0;                 // input samples in chunks, up to here
    bool inputEnded = false;
    std::deque<Signal*> ready;
    std::vector<std::unique_ptr<Signal>> signals;
    struct PendingLine {
        TextFragment line;
        int signal;    // its signal's number
        int sequence;  // its place among its signal's lines
    };
    std::vector<PendingLine> pending;  // lines not yet released
    struct Retired {
        int number;
        double frequency;  // Hz, its decoder's last
        int rateMultiple;
        int64_t end;  // input index
    };
    // Two decoders follow one signal only while both carriers are on the air: a carrier that
    // ended before another's onset was an earlier over on that frequency.
    static bool overlap(int64_t onset, std::optional<int64_t> end, int64_t otherOnset,
                        std::optional<int64_t> otherEnd) {
        return (!end || *end > otherOnset) && (!otherEnd || *otherEnd > onset);
    }
    std::vector<Retired> retired;       // signals finished in the last seconds, for dropDuplicates
    std::vector<std::jthread> workers;  // last: stopped and joined first
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/ModulationMode.h"
#include "driver/AlphabetTables.h"
#include "tools/decode/BandFinder.h"
#include "tools/decode/SignalDecoder.h"
#include "tools/decode/TextFragment.h"
#include "tools/sweep/WorkerPool.h"

// Finds, follows and decodes every signal of a band as the input streams by. The finder runs on
// the calling thread; the signals are decoded on a worker pool, one task per signal and block.
// The last seconds of input are kept so that each signal's decoder starts shortly before its
// carrier's onset, whenever the finder notices it.
class BandDecoder {
  public:
    struct Settings {
        double lowest = 200.0;               // Hz
        double highest = 3500.0;             // Hz
        std::optional<double> centre;        // Hz: decode the one signal there
        std::optional<ModulationMode> mode;  // fixed by hand
        unsigned threads = 0;                // 0: one per core
    };

    static constexpr double centreReach = 15.0;  // Hz watched on each side of a given centre

    BandDecoder(const Settings& settings, const AlphabetTables& tables);

    // Consumes a block of input (11025 Hz) and appends the lines it completes, by start time.
    void process(std::span<const float> block, std::vector<TextFragment>& out);
    // At the end of the input: ends every signal and appends their last lines.
    void finish(std::vector<TextFragment>& out);

    int signalsFound() const { return found; }

  private:
    struct Signal {
        std::unique_ptr<SignalDecoder> decoder;
        int64_t fed = 0;       // input index up to which it has been given samples
        int absent = 0;        // frames in a row without its carrier
        int64_t lastSeen = 0;  // centre of the last frame that had it
        std::optional<int64_t> end;
        std::vector<TextFragment> lines;
    };

    void watch(std::span<const float> hop);
    void decodeAll(bool ending);
    bool isArtefact(double frequency) const;
    std::span<const float> recent(int64_t from) const;

    Settings settings;
    const AlphabetTables& tables;
    BandFinder finder;
    WorkerPool pool;
    std::vector<float> history;  // the last input samples, from historyStart
    int64_t historyStart = 0;
    int64_t consumed = 0;  // input samples so far
    std::vector<Signal> signals;
    int found = 0;
};

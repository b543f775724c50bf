#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/ModeProfile.h"
#include "common/ModulationMode.h"
#include "decode/CharSink.h"
#include "driver/AlphabetTables.h"
#include "driver/ReceptionChain.h"

// The receive chain behind one narrow interface: blocks of samples in, characters with the
// sample positions at which the decoder delivered them out. The chain is the reception run's
// own, unchanged, so a receiver fed a whole waveform file returns exactly the characters that
// file prints.
class TextReceiver {
  public:
    struct Character {
        uint8_t value;     // the low 8 bits of the decoded character index
        int64_t position;  // samples consumed when it was delivered (its sample index + 1)
    };

    // A QPSK decoder delivers a character this many symbols after its last code bit; a BPSK
    // decoder two symbols after it, as the two 0 bits that close it must arrive first.
    static int deliveryDelaySymbols(ModulationMode mode);

    TextReceiver(ModeProfile profile, int16_t centreFrequency,  // Hz
                 const AlphabetTables& tables);                 // copied in
    // The mode at 31.25 baud.
    TextReceiver(ModulationMode mode, int16_t centreFrequency, const AlphabetTables& tables)
        : TextReceiver(ModeProfile::at31(mode), centreFrequency, tables) {}
    TextReceiver(const TextReceiver&) = delete;
    TextReceiver& operator=(const TextReceiver&) = delete;

    // Appends to `out` the characters that `samples` complete.
    void process(std::span<const int16_t> samples, std::vector<Character>& out);
    // At the end of the input: appends the characters the decoder still holds.
    void finish(std::vector<Character>& out);
    // The characters the decoder holds back but would give if the input ended now, each at the
    // position where it would be delivered as the input goes on; changes nothing, and what it
    // delivers later may differ (only a QPSK decoder holds characters back).
    std::vector<Character> tentative() const;

    ModulationMode mode() const { return modeProfile.modulation; }
    const ModeProfile& profile() const { return modeProfile; }
    // How cleanly the phase steps between the symbols so far fall on whole quarter turns, as
    // every mode sends them: the mean of cos(4 x step) weighted by the symbols' magnitudes,
    // 1 for a clean signal, about 0 for noise. It tells a well-timed chain from a poorly timed
    // one on the same signal.
    double symbolQuality() const;
    // The same steps' sum of |d| cos(4 arg d) over the first symbols only, not normalised: a
    // chain whose clock sampled the symbols at their peaks from the start scores highest, one
    // that took a while to find them (and lost characters meanwhile) less.
    double startQuality() const { return collector.earlyOnGrid; }
    static constexpr int startSymbols = 96;
    int64_t position() const { return consumed; }  // samples consumed so far
    // The phase steps between the first symbols (up to recordedSteps of them) in quarter turns,
    // rounded as the QPSK decoder rounds them: what tells the modes apart.
    std::span<const uint8_t> steps() const { return collector.steps; }
    static constexpr std::size_t recordedSteps = 4096;

  private:
    class Collector : public CharSink {
      public:
        void putChar(int16_t index) override;
        void showSymbol(int32_t q, int32_t i) override;

        const int64_t* consumed = nullptr;
        int64_t lastSymbol = 0;  // samples consumed when the latest symbol was decided
        std::vector<Character>* out = nullptr;
        double previousI = 0.0;
        double previousQ = 0.0;
        double onGrid = 0.0;       // sum of |d| cos(4 arg d) over the steps d
        double weight = 0.0;       // sum of |d|
        double earlyOnGrid = 0.0;  // onGrid over the first startSymbols steps
        int earlySteps = 0;
        std::vector<uint8_t> steps;
    };

    ModeProfile modeProfile;
    int64_t consumed = 0;
    Collector collector;
    ReceptionChain chain;
};

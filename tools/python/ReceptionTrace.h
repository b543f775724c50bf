#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/ModeProfile.h"
#include "decode/CharSink.h"
#include "driver/AlphabetTables.h"
#include "driver/ReceptionChain.h"
#include "driver/TextReceiver.h"
#include "rx/DemodulatorObserver.h"

// One reception with every stage recorded from the chain's own values: each decimated value
// (baseband, matched-filter output, level, symbol clock), each symbol vector with the phase
// change from the one before and the bit the decoder decided, and each character. The chain is
// the reception run's, unchanged: the trace watches the demodulator at every decimated value,
// sees each symbol vector as the decoder hands it on, and reads the bit the decoder decided on
// it once the decoder has taken the symbol.
class ReceptionTrace final : private DemodulatorObserver, private CharSink {
  public:
    struct Decimated {
        int64_t position;  // samples consumed when it was produced
        int32_t baseI, baseQ, i, q;
        int16_t level;
        uint16_t clock;  // 65536 = one symbol period
    };
    struct Symbol {
        int64_t position;    // samples consumed when it was delivered
        int32_t i, q;        // the symbol vector
        int16_t level;       // its level figure
        double phaseChange;  // degrees from the previous symbol vector, -180..180
        uint8_t bit;         // the bit the decoder decided on this symbol
    };

    ReceptionTrace(ModeProfile mode, int16_t centreFrequency,  // Hz
                   const AlphabetTables& tables);
    ReceptionTrace(const ReceptionTrace&) = delete;
    ReceptionTrace& operator=(const ReceptionTrace&) = delete;

    void process(std::span<const int16_t> samples);
    // At the end of the input: the characters the decoder still holds.
    void finish();

    std::vector<Decimated> decimated;
    std::vector<Symbol> symbols;
    std::vector<TextReceiver::Character> characters;

  private:
    void decimatedValue(const Demodulator& demodulator) override;
    void putChar(int16_t index) override;
    void showSymbol(int32_t q, int32_t i) override;

    int64_t consumed = 0;
    bool symbolTaken = false;  // a symbol reached the decoder at the latest decimated value
    int32_t previousI = 0;
    int32_t previousQ = 0;
    ReceptionChain chain;
};

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/ModeProfile.h"
#include "decode/CharSink.h"
#include "decode/SymbolSink.h"
#include "driver/AlphabetTables.h"
#include "driver/ReceptionChain.h"
#include "driver/TextReceiver.h"

// One reception with every stage recorded from the chain's own values: each decimated value
// (baseband, matched-filter output, level, symbol clock), each symbol vector with the phase
// change from the one before and the bit the decoder decided, and each character. The chain is
// the reception run's, unchanged: the trace feeds it one sample at a time, reads the
// demodulator's fields whenever a sample made a decimated value, and sees the symbols through a
// symbol sink placed between the spectrum tap and the decoder.
class ReceptionTrace final : private SymbolSink, private CharSink {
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
    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;
    void putChar(int16_t index, int16_t tag) override;
    void showSymbol(int32_t q, int32_t i, int16_t tag) override;

    int64_t consumed = 0;
    int32_t previousI = 0;
    int32_t previousQ = 0;
    ReceptionChain chain;
};

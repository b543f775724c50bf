#pragma once

#include <cstdint>

#include "decode/CharSink.h"
#include "decode/SymbolDecoder.h"
#include "decode/VaricodeFramer.h"

// Differential BPSK detection: an unchanged phase from one symbol to the next gives the bit 1,
// a reversal the bit 0.
class BpskDecoder final : public SymbolDecoder {
  public:
    // Characters and symbol vectors go to sink (not owned); null means no output.
    explicit BpskDecoder(CharSink* sink = nullptr) : sink(sink) {}

    void setCode(int16_t index, uint16_t code) override { framer.setCode(index, code); }
    void setKeys(const VaricodeFramer::KeyTable& keys) override { framer.setKeys(keys); }
    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;
    // BPSK holds no bits back.
    void flush() override {}
    const VaricodeFramer& framing() const override { return framer; }

    int32_t previousI() const { return prevI; }  // scaled i of the previous symbol
    int32_t previousQ() const { return prevQ; }  // scaled q of the previous symbol

  private:
    VaricodeFramer framer;
    CharSink* sink;
    int32_t prevI = 0;
    int32_t prevQ = 0;
};

#pragma once

#include <array>
#include <cstdint>

#include "decode/CharSink.h"
#include "decode/SymbolDecoder.h"
#include "decode/VaricodeFramer.h"
#include "tx/ConvolutionalCode.h"

// QPSK detection: the phase step between symbols, rounded to whole quarter turns, feeds a
// 16-state Viterbi decoder of the convolutional code. Each symbol releases the bit that all 16
// survivors vote for at a depth of 20 symbols into the Varicode character framing. Reverse QPSK
// negates every received step.
class QpskDecoder final : public SymbolDecoder {
  public:
    static constexpr int stateCount = 16;
    static constexpr int decisionDepth = 20;  // symbols between a bit's arrival and its decision

    struct Survivor {
        int32_t metric;  // accumulated distance; the smallest of the 16 is 0 after every step
        uint32_t path;   // complemented data bits along the path, newest in bit 0
    };
    using Survivors = std::array<Survivor, stateCount>;

    // The survivors a long, clean idle signal settles to, where every decoder starts.
    static Survivors idleSurvivors();

    // Characters and symbol vectors go to sink (not owned); null means no output.
    explicit QpskDecoder(CharSink* sink = nullptr, bool reverse = false)
        : QpskDecoder(sink, reverse, idleSurvivors()) {}
    // A decoder whose trellis starts from `start` instead of the idle state.
    QpskDecoder(CharSink* sink, bool reverse, const Survivors& start)
        : sink(sink), reverse(reverse), trellis(start) {}

    void setCode(int16_t index, uint16_t code) override { framer.setCode(index, code); }
    void setKeys(const VaricodeFramer::KeyTable& keys) override { framer.setKeys(keys); }
    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;
    // Decides the bits still held back by the decision depth, along the best survivor.
    void flush() override;
    std::vector<Tentative> tentative() const override;
    const VaricodeFramer& framing() const override { return framer; }

    const Survivors& survivors() const { return trellis; }

  private:
    unsigned phaseStep(int32_t q, int32_t i);
    void addCompareSelect(unsigned step);
    bool decideBit() const;
    const Survivor& bestSurvivor() const;
    void frameBit(bool bit);

    VaricodeFramer framer;
    ConvolutionalCode code;
    CharSink* sink;
    bool reverse;
    Survivors trellis;
    int32_t prevI = 0;  // scaled i of the previous symbol
    int32_t prevQ = 0;  // scaled q of the previous symbol
};

#pragma once

#include <array>
#include <cstdint>

#include "decode/BpskDecoder.h"
#include "tx/ConvolutionalCode.h"

// QPSK detection: the phase step between symbols, rounded to whole quarter turns, feeds a
// 16-state Viterbi decoder of the convolutional code. Each symbol releases the bit that all 16
// survivors vote for at a depth of 20 symbols into the character framing of BpskDecoder.
class QpskDecoder : public BpskDecoder {
  public:
    static constexpr int stateCount = 16;
    static constexpr int decisionDepth = 20;  // symbols between a bit's arrival and its decision

    struct Survivor {
        int32_t metric;  // accumulated distance; the smallest of the 16 is 0 after every step
        uint32_t path;   // complemented data bits along the path, newest in bit 0
    };

    QpskDecoder();

    void putSymbol(int16_t level, int32_t q, int32_t i) override;
    void reset() override;
    // Decides the bits still held back by the decision depth, along the best survivor.
    void flush() override;

    ConvolutionalCode convCode;
    int16_t reverse = 0;  // nonzero for reverse QPSK: every received step is negated
    std::array<Survivor, stateCount> survivors;

  private:
    unsigned phaseStep(int32_t q, int32_t i);
    void addCompareSelect(unsigned step);
    bool decideBit() const;
};

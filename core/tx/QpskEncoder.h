#pragma once

#include <cstdint>

#include "tx/BpskEncoder.h"
#include "tx/ConvolutionalCode.h"

// QPSK: the Varicode bit stream of BPSK, each inverted bit fed through the convolutional code,
// whose output turns the carrier by 0..3 quarter turns.
class QpskEncoder : public BpskEncoder {
  public:
    QpskEncoder() = default;
    ~QpskEncoder() override = default;

    void clear() override;
    int16_t nextSymbol(uint16_t* done) override;

    ConvolutionalCode convCode;
    uint16_t reverse = 0;      // nonzero: every phase step is negated
    uint8_t encoderState = 0;  // last five encoder input bits, newest in bit 0, 0..31
};

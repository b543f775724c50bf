#pragma once

#include <cstdint>

#include "tx/ConvolutionalCode.h"
#include "tx/SymbolEncoder.h"
#include "tx/VaricodeRegister.h"

// QPSK: the Varicode bit stream of BPSK, each inverted bit fed through the convolutional code,
// whose output turns the carrier by 0..3 quarter turns. Reverse QPSK negates every phase step,
// so that the phase runs the other way.
class QpskEncoder final : public SymbolEncoder {
  public:
    explicit QpskEncoder(bool reverse = false) : reverse(reverse) {}

    void setCode(uint16_t index, uint16_t code) override { bits.setCode(index, code); }
    void setCodes(const VaricodeRegister::CodeTable& codes) override { bits.setCodes(codes); }
    void loadChar(uint16_t index) override { bits.load(index); }
    // Resets the convolutional state only; the register and the phase stay.
    void clear() override { state = 0; }
    Symbol nextSymbol() override;

    const VaricodeRegister& characters() const { return bits; }
    int16_t phase() const { return current; }  // after the last symbol, 0..3 quarter turns
    // The last five encoder input bits, newest in bit 0, 0..31.
    uint8_t encoderState() const { return state; }

  private:
    VaricodeRegister bits;
    ConvolutionalCode code;
    bool reverse;
    int16_t current = 0;
    uint8_t state = 0;
};

#pragma once

class Demodulator;

// Watches the demodulator at every decimated value, for a trace of the chain. A demodulator
// without an observer pays one pointer test per decimated value.
class DemodulatorObserver {
  public:
    // After a decimated value has passed the matched filter and moved the symbol clock, and
    // after the symbol it completed, if any, has reached the sink.
    virtual void decimatedValue(const Demodulator& demodulator) = 0;

  protected:
    ~DemodulatorObserver() = default;
};

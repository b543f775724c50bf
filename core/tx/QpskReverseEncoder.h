#pragma once

#include "tx/QpskEncoder.h"

// QPSK with every phase step negated, so the phase runs the other way.
class QpskReverseEncoder : public QpskEncoder {
  public:
    QpskReverseEncoder();
    ~QpskReverseEncoder() override = default;
};

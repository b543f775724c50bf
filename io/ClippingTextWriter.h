#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "io/SampleClipper.h"
#include "io/SampleReport.h"
#include "io/TextSampleWriter.h"

// Writes sample values of any range to the waveform text format, rounded and limited to
// 16 bits, keeping count of what was written and what had to be limited.
class ClippingTextWriter {
  public:
    explicit ClippingTextWriter(std::FILE* stream);  // not owned

    void write(std::span<const double> values);  // in 16-bit sample units
    void flush();
    SampleReport report() const;

  private:
    TextSampleWriter writer;
    SampleClipper clipper;
    std::vector<int16_t> samples;
    uint64_t written = 0;
};

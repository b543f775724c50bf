#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "band/SampleSink.h"

// Keeps every sample an encoder writes, as the band decoder takes them.
struct SampleCollector : SampleSink {
    void write(std::span<const int16_t> block) override {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    void close() override {}
    uint64_t samplesWritten() const override { return samples.size(); }
    std::vector<float> samples;
};

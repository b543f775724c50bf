#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/BenchSignal.h"
#include "driver/SampleWriter.h"

namespace {

// Per sample: SampleWriter formatting the paragraph's waveform into /dev/null, so that the
// formatting and block handling are timed rather than a disk. Swept over the block size.
void BM_SampleWriterWrite(benchmark::State& state) {
    const std::vector<int16_t>& samples = benchsignal::waveform(ModulationMode::Bpsk);
    std::FILE* file = std::fopen("/dev/null", "w");
    if (file == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    auto blockSize = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        SampleWriter writer(file, blockSize);
        for (int16_t sample : samples) {
            writer.write(sample);
        }
        if (!writer.flush()) {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_SampleWriterWrite)->RangeMultiplier(16)->Range(1 << 8, 1 << 20);

}  // namespace

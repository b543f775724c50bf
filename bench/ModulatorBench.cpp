#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "common/SineTable.h"
#include "tx/Modulator.h"

namespace {

// One sample per iteration. Each symbol period moves to a phase drawn from a fixed-seed
// generator, so that steady, quarter-turn and reversing periods all occur.
void BM_ModulatorNextSample(benchmark::State& state) {
    SineTable table;
    Modulator modulator(table, ModeProfile(), ModeProfile::sampleRate, 1000);
    std::minstd_rand generator(31);
    std::uniform_int_distribution<uint16_t> phase(0, 3);
    bool periodEnded = true;
    for (auto _ : state) {
        if (periodEnded) {
            modulator.moveTo(phase(generator));
        }
        Modulator::Sample sample = modulator.nextSample();
        benchmark::DoNotOptimize(sample.value);
        periodEnded = sample.endsPeriod;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulatorNextSample);

// Samples written by whole symbol periods, as the transmission run makes them.
struct SampleCounter {
    void write(int16_t sample) {
        sum += sample;
        ++count;
    }
    int64_t sum = 0;
    int64_t count = 0;
};

void BM_ModulatorWritePeriod(benchmark::State& state) {
    SineTable table;
    Modulator modulator(table, ModeProfile(), ModeProfile::sampleRate, 1000);
    std::minstd_rand generator(31);
    std::uniform_int_distribution<uint16_t> phase(0, 3);
    SampleCounter counter;
    for (auto _ : state) {
        modulator.moveTo(phase(generator));
        modulator.writePeriod(counter);
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(counter.count);
}
BENCHMARK(BM_ModulatorWritePeriod);

}  // namespace

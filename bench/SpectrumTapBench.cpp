#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/BenchSignal.h"
#include "common/SineTable.h"
#include "decode/SymbolSink.h"
#include "rx/Demodulator.h"
#include "rx/SpectrumTap.h"

namespace {

// Takes the forwarded symbols so that only the tap's own work is timed.
class DiscardSymbols : public SymbolSink {
  public:
    void putSymbol(int16_t level, int32_t q, int32_t i) override { total += level + (q ^ i); }
    void reset() override {}

    int64_t total = 0;
};

// One symbol per iteration: window and transform the demodulator's 64-value history, then
// forward. The history is that of a demodulator that has received the whole paragraph.
void BM_SpectrumTapPutSymbol(benchmark::State& state) {
    const std::vector<benchsignal::Symbol>& symbols = benchsignal::symbols(ModulationMode::Bpsk);
    SineTable table;
    Demodulator demodulator(table, ModeProfile(), ModeProfile::sampleRate, 1000);
    for (int16_t sample : benchsignal::waveform(ModulationMode::Bpsk)) {
        demodulator.processSample(sample);
    }
    DiscardSymbols discard;
    SpectrumTap tap(demodulator, discard);
    size_t next = 0;
    for (auto _ : state) {
        const benchsignal::Symbol& symbol = symbols[next];
        tap.putSymbol(symbol.level, symbol.q, symbol.i);
        benchmark::DoNotOptimize(tap.spectrum().re.data());
        next = next + 1 == symbols.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize(discard.total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpectrumTapPutSymbol);

}  // namespace

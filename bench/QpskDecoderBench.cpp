#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "bench/BenchSignal.h"
#include "decode/QpskDecoder.h"

namespace {

// One symbol per iteration: phase step, 16-state add-compare-select, the survivors' vote and
// character framing, over the symbol vectors the demodulator made of the QPSK paragraph.
void BM_QpskDecoderPutSymbol(benchmark::State& state) {
    const std::vector<benchsignal::Symbol>& symbols = benchsignal::symbols(ModulationMode::Qpsk);
    benchsignal::CountingCharSink sink;
    QpskDecoder decoder(&sink);
    benchsignal::loadAlphabet(decoder);
    size_t next = 0;
    for (auto _ : state) {
        const benchsignal::Symbol& symbol = symbols[next];
        decoder.putSymbol(symbol.level, symbol.q, symbol.i);
        next = next + 1 == symbols.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize(sink.characters);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QpskDecoderPutSymbol);

}  // namespace

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchSignal.h"
#include "common/SineTable.h"
#include "driver/ReceptionChain.h"
#include "rx/Demodulator.h"

namespace {

// Runs the whole transmitted paragraph of the mode (argument: 0 BPSK, 1 QPSK) through a
// reception chain per iteration, with feed(chain, samples); counts input samples.
template <class Feed>
void runChain(benchmark::State& state, Feed feed) {
    auto mode = static_cast<ModulationMode>(state.range(0));
    const std::vector<int16_t>& samples = benchsignal::waveform(mode);
    benchsignal::CountingCharSink sink;
    ReceptionChain chain(mode, 1000, sink);
    benchsignal::loadAlphabet(chain.decoder());
    for (auto _ : state) {
        feed(chain, samples);
    }
    benchmark::DoNotOptimize(sink.characters);
    benchmark::DoNotOptimize(sink.symbols);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    state.SetLabel(modulationModeName(mode));
}

// Per input sample, averaged over many symbol periods, with the full chain behind the
// demodulator: matched filter, timing recovery, spectrum tap and the decoder of the mode.
void BM_DemodulatorProcessSample(benchmark::State& state) {
    runChain(state, [](ReceptionChain& chain, const std::vector<int16_t>& samples) {
        for (int16_t sample : samples) {
            chain.processSample(sample);
        }
    });
}
BENCHMARK(BM_DemodulatorProcessSample)->Arg(0)->Arg(1);

// The same chain fed through processStream, as the reception run feeds it: the per-sample
// state stays in registers between decimated outputs.
void BM_DemodulatorProcessStream(benchmark::State& state) {
    runChain(state, [](ReceptionChain& chain, const std::vector<int16_t>& samples) {
        size_t next = 0;
        chain.processStream([&](int32_t& sample) {
            if (next == samples.size()) {
                return false;
            }
            sample = samples[next++];
            return true;
        });
    });
}
BENCHMARK(BM_DemodulatorProcessStream)->Arg(0)->Arg(1);

// The same samples through the demodulator alone (no sink): mixer, moving sums, decimation,
// matched filter and timing recovery, without the spectrum tap and decoder.
void BM_DemodulatorFrontEnd(benchmark::State& state) {
    const std::vector<int16_t>& samples = benchsignal::waveform(ModulationMode::Bpsk);
    SineTable table;
    Demodulator demodulator(table, ModeProfile(), ModeProfile::sampleRate, 1000);
    for (auto _ : state) {
        for (int16_t sample : samples) {
            demodulator.processSample(sample);
        }
    }
    benchmark::DoNotOptimize(demodulator.filteredI());
    benchmark::DoNotOptimize(demodulator.filteredQ());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_DemodulatorFrontEnd);

}  // namespace

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchSignal.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"

namespace {

// The receive chain behind its block interface, as the band decoder and the sweep use it: the
// transmitted paragraph of the mode (argument: 0 BPSK, 1 QPSK) in blocks of 16384 samples, the
// characters collected with their positions; counts input samples.
void BM_TextReceiverProcess(benchmark::State& state) {
    static const AlphabetTables tables(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    auto mode = static_cast<ModulationMode>(state.range(0));
    const std::vector<int16_t>& samples = benchsignal::waveform(mode);
    constexpr std::size_t block = 16384;
    TextReceiver receiver(mode, 1000, tables);
    std::vector<TextReceiver::Character> characters;
    for (auto _ : state) {
        characters.clear();
        for (std::size_t start = 0; start < samples.size(); start += block) {
            receiver.process(
                std::span(samples).subspan(start, std::min(block, samples.size() - start)),
                characters);
        }
        benchmark::DoNotOptimize(characters.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    state.SetLabel(modulationModeName(mode));
}
BENCHMARK(BM_TextReceiverProcess)->Arg(0)->Arg(1);

}  // namespace

// The simulated channel: cost per sample of the fading of each preset, and the BPSK31 chain's
// bit-error rate under flat fading at a range of Eb/N0 (one long iteration each, reported as
// counters: BER, the Rayleigh theory 1 / (2 (1 + Eb/N0)), bits).

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "channel/FadingPreset.h"
#include "channel/WattersonFading.h"
#include "driver/AlphabetTables.h"
#include "measure/FadedBitErrors.h"

namespace {

constexpr const char* presetNames[] = {"good", "moderate", "poor", "flutter", "flat"};

void BM_WattersonFading(benchmark::State& state) {
    const FadingPreset preset = *FadingPreset::find(presetNames[state.range(0)]);
    std::vector<double> input(16384);
    std::mt19937_64 generator(1);
    std::normal_distribution<double> normal(0.0, 3000.0);
    for (double& sample : input) {
        sample = normal(generator);
    }
    WattersonFading channel(preset, 11025.0, 1);
    std::vector<double> output;
    for (auto _ : state) {
        output.clear();
        channel.process(input, output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetLabel(std::string(preset.name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_WattersonFading)->DenseRange(0, 4);

// Arguments: Eb/N0 in tenths of a dB, seconds of signal, spread in hundredths of a hertz.
void BM_FlatFadingBitErrors(benchmark::State& state) {
    static const AlphabetTables tables(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    const double ebn0 = static_cast<double>(state.range(0)) / 10.0;
    FadingPreset flat = *FadingPreset::find("flat");
    flat.spread = static_cast<double>(state.range(2)) / 100.0;
    FadedBitErrors::Count count;
    for (auto _ : state) {
        count = FadedBitErrors(tables, 1000)
                    .run(flat, ebn0, static_cast<double>(state.range(1)),
                         static_cast<uint64_t>(state.range(0)));
    }
    state.counters["ebn0_db"] = ebn0;
    state.counters["ber"] = count.rate();
    state.counters["theory"] = 1.0 / (2.0 * (1.0 + std::pow(10.0, ebn0 / 10.0)));
    state.counters["bits"] = static_cast<double>(count.bits);
    state.counters["errors"] = static_cast<double>(count.errors);
}
BENCHMARK(BM_FlatFadingBitErrors)
    ->ArgsProduct({{50, 75, 100, 125, 150, 175, 200, 225}, {3000}, {10}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

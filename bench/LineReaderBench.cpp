#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bench/BenchSignal.h"
#include "driver/LineReader.h"
#include "driver/TextNumbers.h"
#include "driver/WaveformReader.h"

namespace {

// Per waveform line: LineReader over an in-memory copy of the paragraph's waveform file, each
// line converted with parseDecimal16, as reception does. Swept over the reader's block size.
void BM_LineReaderParse(benchmark::State& state) {
    const std::vector<char>& text = benchsignal::waveformText(ModulationMode::Bpsk);
    // fmemopen wants a writable buffer even for reading.
    std::vector<char> contents = text;
    auto blockSize = static_cast<size_t>(state.range(0));
    int64_t lines = 0;
    int32_t total = 0;
    for (auto _ : state) {
        std::FILE* file = fmemopen(contents.data(), contents.size(), "r");
        if (file == nullptr) {
            state.SkipWithError("fmemopen failed");
            break;
        }
        LineReader reader(file, blockSize);
        std::string_view line;
        while (reader.next(line)) {
            total += textnumbers::parseDecimal16(line);
            ++lines;
        }
        std::fclose(file);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(contents.size()));
}
BENCHMARK(BM_LineReaderParse)->RangeMultiplier(16)->Range(1 << 8, 1 << 20);

// Per waveform line: WaveformReader, the reader of the reception run, over the same file.
void BM_WaveformReaderNext(benchmark::State& state) {
    std::vector<char> contents = benchsignal::waveformText(ModulationMode::Bpsk);
    auto blockSize = static_cast<size_t>(state.range(0));
    int64_t lines = 0;
    int32_t total = 0;
    for (auto _ : state) {
        std::FILE* file = fmemopen(contents.data(), contents.size(), "r");
        if (file == nullptr) {
            state.SkipWithError("fmemopen failed");
            break;
        }
        WaveformReader reader(file, blockSize);
        int16_t sample = 0;
        while (reader.next(sample)) {
            total += sample;
            ++lines;
        }
        std::fclose(file);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(contents.size()));
}
BENCHMARK(BM_WaveformReaderNext)->RangeMultiplier(16)->Range(1 << 8, 1 << 20);

}  // namespace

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

// Reads an in-memory copy of the paragraph's waveform file per iteration with
// readAll(file, blockSize), which returns the lines it read; swept over the block size.
template <class ReadAll>
void runOverWaveformText(benchmark::State& state, ReadAll readAll) {
    // fmemopen wants a writable buffer even for reading.
    std::vector<char> contents = benchsignal::waveformText(ModulationMode::Bpsk);
    auto blockSize = static_cast<size_t>(state.range(0));
    int64_t lines = 0;
    for (auto _ : state) {
        std::FILE* file = fmemopen(contents.data(), contents.size(), "r");
        if (file == nullptr) {
            state.SkipWithError("fmemopen failed");
            break;
        }
        lines += readAll(file, blockSize);
        std::fclose(file);
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(contents.size()));
}

// Per waveform line: LineReader, each line converted with parseDecimal16, as the alphabet
// file is read.
void BM_LineReaderParse(benchmark::State& state) {
    runOverWaveformText(state, [](std::FILE* file, size_t blockSize) {
        LineReader reader(file, blockSize);
        std::string_view line;
        int64_t lines = 0;
        int32_t total = 0;
        while (reader.next(line)) {
            total += textnumbers::parseDecimal16(line);
            ++lines;
        }
        benchmark::DoNotOptimize(total);
        return lines;
    });
}
BENCHMARK(BM_LineReaderParse)->RangeMultiplier(16)->Range(1 << 8, 1 << 20);

// Per waveform line: WaveformReader, the reader of the reception run.
void BM_WaveformReaderNext(benchmark::State& state) {
    runOverWaveformText(state, [](std::FILE* file, size_t blockSize) {
        WaveformReader reader(file, blockSize);
        int16_t sample = 0;
        int64_t lines = 0;
        int32_t total = 0;
        while (reader.next(sample)) {
            total += sample;
            ++lines;
        }
        benchmark::DoNotOptimize(total);
        return lines;
    });
}
BENCHMARK(BM_WaveformReaderNext)->RangeMultiplier(16)->Range(1 << 8, 1 << 20);

}  // namespace

/*
 * Builds the benchmarks' inputs in a chain: transmit() makes a frame's samples from the paragraph,
 * and demodulate() and format() each derive their data from those samples. The public functions
 * keep the results per mode in maps of their own, so asking for symbols or text also fills the
 * waveform cache. An alphabet that cannot be loaded ends the program.
 */
#include "bench/BenchSignal.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/SineTable.h"
#include "decode/SymbolDecoder.h"
#include "decode/SymbolSink.h"
#include "driver/AlphabetLoader.h"
#include "driver/ReceptionChain.h"
#include "driver/SampleWriter.h"
#include "driver/Transmitter.h"
#include "rx/Demodulator.h"

namespace benchsignal {

namespace {

constexpr const char* alphabetPath = TALLOWAVE_SOURCE_DIR "/alphabet.txt";
// Shared by the transmitter and the demodulator, which must agree for the symbols to be those of
// the signal.
constexpr int16_t centreFrequency = 1000;

// About 1550 symbols, some 550,000 samples: long enough that every benchmark averages over many
// whole symbol periods and varied characters.
constexpr const char* paragraph =
    "Narrow band text modes send a few characters per second through a channel a few tens of "
    "hertz wide. Each character is a short pattern of phase reversals, so the common letters "
    "of English cost fewer symbols than the rare ones. QPSK adds a convolutional code.";

// Exits rather than returning, so no benchmark is timed on input made without the alphabet.
void require(bool loaded) {
    if (!loaded) {
        std::fprintf(stderr, "cannot read %s\n", alphabetPath);
        std::exit(1);
    }
}

struct SampleRecorder {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

// Records the symbol vectors that the demodulator hands on.
class SymbolRecorder : public SymbolSink {
  public:
    void putSymbol(int16_t level, int32_t q, int32_t i) override {
        symbols.push_back({level, q, i});
    }
    // Does nothing, so symbols recorded before a reset stay in the list.
    void reset() override {}

    std::vector<Symbol> symbols;
};

std::vector<int16_t> transmit(ModulationMode mode) {
    Transmitter transmitter(mode, centreFrequency);
    require(AlphabetLoader(stderr, alphabetPath).load(transmitter.encoder()));
    SampleRecorder recorder;
    transmitter.sendFrame(paragraph, recorder);
    return recorder.samples;
}

std::vector<Symbol> demodulate(ModulationMode mode) {
    // The table and the recorder are declared before the demodulator that is given them, and so
    // outlive it.
    SineTable table;
    SymbolRecorder recorder;
    Demodulator demodulator(table, ModeProfile::at31(mode), ReceptionChain::sampleRate,
                            centreFrequency, &recorder);
    for (int16_t sample : waveform(mode)) {
        demodulator.processSample(sample);
    }
    return recorder.symbols;
}

std::vector<char> format(ModulationMode mode) {
    std::vector<char> text;
    char line[SampleWriter::formatSpace];
    for (int16_t sample : waveform(mode)) {
        // format() returns the length it wrote, and only that many characters of the buffer are
        // appended.
        text.insert(text.end(), line, line + SampleWriter::format(sample, line));
    }
    return text;
}

// Computes each input once per mode, on first use.
template <class Value>
const Value& cached(std::map<ModulationMode, Value>& cache, ModulationMode mode,
                    Value (*make)(ModulationMode)) {
    auto found = cache.find(mode);
    if (found == cache.end()) {
        // The value is made only on a miss. A map's elements stay in place when others are added,
        // so references returned for one mode remain valid after another is computed.
        found = cache.emplace(mode, make(mode)).first;
    }
    return found->second;
}

}  // namespace

const std::vector<int16_t>& waveform(ModulationMode mode) {
    // Lasts until the program ends, as the returned reference requires. The first call for a mode
    // bears the whole cost of sending the frame, later ones only a lookup, so a benchmark should
    // make that first call outside its timed loop.
    static std::map<ModulationMode, std::vector<int16_t>> cache;
    return cached(cache, mode, transmit);
}

const std::vector<Symbol>& symbols(ModulationMode mode) {
    static std::map<ModulationMode, std::vector<Symbol>> cache;
    return cached(cache, mode, demodulate);
}

const std::vector<char>& waveformText(ModulationMode mode) {
    static std::map<ModulationMode, std::vector<char>> cache;
    return cached(cache, mode, format);
}

void loadAlphabet(SymbolDecoder& decoder) {
    require(AlphabetLoader(stderr, alphabetPath).load(decoder));
}

}  // namespace benchsignal

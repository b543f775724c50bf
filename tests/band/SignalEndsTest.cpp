// The first and last characters of a short transmission, whether or not the input holds
// anything before or after it: the band decoder in process on the encoder's own waveform in a
// little noise.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "band/BandDecoder.h"
#include "band/WaveformEncoder.h"
#include "driver/AlphabetTables.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

struct Collector : SampleSink {
    void write(std::span<const int16_t> block) override {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    void close() override {}
    std::vector<float> samples;
};

struct Case {
    const char* name;
    ModeProfile mode;
    double before;  // s of noise before the transmission
    double after;   // s after it
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class SignalEnds : public testing::TestWithParam<Case> {};

TEST_P(SignalEnds, KeepEveryCharacter) {
    const Case& row = GetParam();
    EncodeSettings settings;
    settings.mode = row.mode;
    settings.level = 30.0;  // some 20 dB over the noise: the transmitter's spurs stay under it
    settings.alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    WaveformEncoder encoder(settings, tables());
    Collector sent;
    encoder.encode("CQ CQ de test", sent);
    std::vector<float> input(static_cast<std::size_t>(row.before * 11025.0));
    input.insert(input.end(), sent.samples.begin(), sent.samples.end());
    input.resize(input.size() + static_cast<std::size_t>(row.after * 11025.0));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 100.0f);
    for (float& sample : input) {
        sample += noise(random);
    }
    BandDecoder decoder({}, tables());
    std::vector<TextFragment> lines;
    decoder.process(input, lines);
    decoder.finish(lines);
    std::string text;
    for (const TextFragment& line : lines) {
        text += line.text;
    }
    EXPECT_EQ(text, "CQ CQ de test");
}

constexpr ModeProfile bpsk31{ModulationMode::Bpsk, SymbolRate::Baud31};
constexpr ModeProfile bpsk63{ModulationMode::Bpsk, SymbolRate::Baud63};
constexpr ModeProfile qpsk31{ModulationMode::Qpsk, SymbolRate::Baud31};

INSTANTIATE_TEST_SUITE_P(Transmissions, SignalEnds,
                         testing::Values(Case{"Bpsk31EndingTheInput", bpsk31, 1.0, 0.0},
                                         Case{"Bpsk31Padded", bpsk31, 1.0, 1.0},
                                         Case{"Bpsk63EndingTheInput", bpsk63, 1.0, 0.0},
                                         Case{"Qpsk31EndingTheInput", qpsk31, 1.0, 0.0},
                                         Case{"Bpsk31AloneInTheInput", bpsk31, 0.0, 0.0}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// The receive chain's block interface: the same characters at the same positions however the
// samples are split into blocks, positions that place each character right after the code that
// carried it, and exactly the characters the reception run prints, junk included; at every
// symbol rate of the family.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/ReceptionRun.h"
#include "common/ModeProfile.h"
#include "common/ModulationMode.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "driver/Transmitter.h"
#include "support/TempDir.h"

namespace {

constexpr int16_t kCentre = 1000;

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

struct SampleVector {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

std::vector<int16_t> transmit(ModeProfile mode, const char* phrase) {
    Transmitter transmitter(mode, kCentre);
    tables().applyTo(transmitter);
    SampleVector out;
    transmitter.sendFrame(phrase, out);
    return out.samples;
}

std::vector<TextReceiver::Character> receive(ModeProfile mode, const std::vector<int16_t>& samples,
                                             size_t blockSize) {
    TextReceiver receiver(mode, kCentre, tables());
    std::vector<TextReceiver::Character> characters;
    for (size_t start = 0; start < samples.size(); start += blockSize) {
        size_t length = std::min(blockSize, samples.size() - start);
        receiver.process(std::span(samples).subspan(start, length), characters);
    }
    EXPECT_EQ(receiver.position(), static_cast<int64_t>(samples.size()));
    receiver.finish(characters);
    return characters;
}

std::string text(const std::vector<TextReceiver::Character>& characters) {
    std::string out;
    for (const TextReceiver::Character& character : characters) {
        out.push_back(static_cast<char>(character.value));
    }
    return out;
}

class TextReceiverTest : public testing::TestWithParam<ModeProfile> {};

}  // namespace

// How GoogleTest prints a mode in its test list (found beside the type, outside the namespace).
void PrintTo(const ModeProfile& mode, std::ostream* out) {
    *out << mode.name();
}

namespace {

TEST_P(TextReceiverTest, BlocksOfAnySizeGiveTheSameCharactersAtTheSamePositions) {
    const std::vector<int16_t> samples = transmit(GetParam(), "block by block");
    const auto whole = receive(GetParam(), samples, samples.size());
    ASSERT_EQ(text(whole).substr(1), "block by block");
    for (size_t blockSize : {1u, 7u, 352u, 4096u}) {
        const auto split = receive(GetParam(), samples, blockSize);
        ASSERT_EQ(split.size(), whole.size()) << blockSize;
        for (size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(split[k].value, whole[k].value) << blockSize << " " << k;
            EXPECT_EQ(split[k].position, whole[k].position) << blockSize << " " << k;
        }
    }
}

TEST_P(TextReceiverTest, PositionsFollowTheSymbolsOfEachCharacter) {
    // "e" is the two-bit code 11: with its two leading 0 bits, four symbols per character, so
    // each character arrives four symbols after the one before. The characters still held at
    // the end of the input all come at its last position.
    const std::vector<int16_t> samples = transmit(GetParam(), "eeeeeeeeeeee");
    const double samplesPerSymbol = GetParam().samplesPerSymbol();
    const auto characters = receive(GetParam(), samples, 4096);
    ASSERT_EQ(text(characters).substr(1), "eeeeeeeeeeee");
    const auto end = static_cast<int64_t>(samples.size());
    for (size_t k = 2; k < characters.size() && characters[k].position < end; ++k) {
        double gap = static_cast<double>(characters[k].position - characters[k - 1].position);
        EXPECT_NEAR(gap / samplesPerSymbol, 4.0, 0.1) << k;
    }
    // The first "e" ends with symbol 4 + 4 + 4 of the frame; the chain's filters add two.
    double firstEnd = static_cast<double>(characters[1].position) / samplesPerSymbol -
                      TextReceiver::deliveryDelaySymbols(GetParam().modulation);
    EXPECT_NEAR(firstEnd, 14.0, 0.5);
}

// The reception run speaks 31.25 baud only.
class TextReceiverRunTest : public TextReceiverTest {};

TEST_P(TextReceiverRunTest, GivesExactlyTheTextTheReceptionRunPrints) {
    // The phrase in noise strong enough to make errors, so that junk must match too.
    std::vector<int16_t> samples = transmit(GetParam(), "noise makes its own characters");
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 12000.0);
    std::string lines;
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(std::clamp(sample / 2 + noise(random), -32768.0, 32767.0));
        lines += std::to_string(sample) + "\n";
    }
    TempDir directory;
    directory.copyAlphabet();
    directory.write("noisy.txt", lines);
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    std::FILE* output = std::tmpfile();
    runReception("noisy.txt", kCentre, GetParam().modulation, output);
    std::filesystem::current_path(working);
    std::rewind(output);
    std::string printed;
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        printed.push_back(static_cast<char>(c));
    }
    std::fclose(output);
    const std::string trailer = "\nReception complete\n";
    ASSERT_GE(printed.size(), trailer.size());
    EXPECT_EQ(text(receive(GetParam(), samples, 1000)),
              printed.substr(0, printed.size() - trailer.size()));
}

TEST_P(TextReceiverTest, MeasuresHowCleanlyTheSymbolsFallOnQuarterTurns) {
    const std::vector<int16_t> clean = transmit(GetParam(), "a clean signal gives clean steps");
    TextReceiver signal(GetParam(), kCentre, tables());
    std::vector<TextReceiver::Character> ignored;
    signal.process(clean, ignored);
    EXPECT_GT(signal.symbolQuality(), 0.9);

    std::vector<int16_t> noise(clean.size());
    std::mt19937 random(5);
    std::normal_distribution<double> gaussian(0.0, 8000.0);
    for (int16_t& sample : noise) {
        sample = static_cast<int16_t>(gaussian(random));
    }
    TextReceiver none(GetParam(), kCentre, tables());
    none.process(noise, ignored);
    EXPECT_LT(std::abs(none.symbolQuality()), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Modes, TextReceiverTest, testing::ValuesIn([] {
                             std::vector<ModeProfile> modes;
                             for (const char* name :
                                  {"BPSK31", "QPSK31", "QPSK31R", "BPSK63", "QPSK63", "QPSK63R",
                                   "BPSK125", "QPSK125", "QPSK125R"}) {
                                 modes.push_back(*ModeProfile::parse(name));
                             }
                             return modes;
                         }()),
                         [](const testing::TestParamInfo<ModeProfile>& info) {
                             return info.param.name();
                         });

INSTANTIATE_TEST_SUITE_P(Modes, TextReceiverRunTest,
                         testing::Values(ModeProfile(ModulationMode::Bpsk),
                                         ModeProfile(ModulationMode::Qpsk),
                                         ModeProfile(ModulationMode::QpskReverse)),
                         [](const testing::TestParamInfo<ModeProfile>& info) {
                             return info.param.name();
                         });

}  // namespace

// Random phrases through the whole transmit and receive chains, in process: for a fixed seed,
// printable text with line feeds, sent at random centre frequencies in every mode, must come
// back as one leading character (an artefact of the start of the signal) and then exactly the
// phrase.
//
// Near 0 Hz and near half the sample rate the mixer's image (at twice the centre frequency, or
// its alias at 11025 Hz minus that) comes within the signal's own bandwidth and no filter can
// remove it; a sweep in 1 Hz steps found every mode working from 17 Hz to 5496 Hz, and the
// boundary cases check the frequencies just inside.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/ModulationMode.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "driver/Transmitter.h"

namespace {

constexpr uint32_t kSeed = 31250;
constexpr int kCasesPerMode = 150;
constexpr int kCasesPerEdge = 5;
constexpr size_t kLongestPhrase = 40;
constexpr int16_t kLowestCentre = 300;
constexpr int16_t kHighestCentre = 3000;
constexpr int16_t kLowestWorkingCentre = 17;
constexpr int16_t kHighestWorkingCentre = 5496;

const std::string kAlphabetPath = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";

class SampleVector {
  public:
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

const AlphabetTables& tables() {
    static const AlphabetTables loaded(kAlphabetPath);
    return loaded;
}

std::string roundTrip(ModulationMode mode, int16_t centre, const std::string& phrase) {
    Transmitter transmitter(mode, centre);
    tables().applyTo(transmitter);
    SampleVector waveform;
    transmitter.sendFrame(phrase.c_str(), waveform);

    TextReceiver receiver(mode, centre, tables());
    std::vector<TextReceiver::Character> characters;
    receiver.process(waveform.samples, characters);
    receiver.finish(characters);
    std::string text;
    for (const TextReceiver::Character& character : characters) {
        text.push_back(static_cast<char>(character.value));
    }
    return text;
}

// The raw output of the generator is the same on every platform, unlike the distributions.
unsigned below(std::mt19937& random, unsigned count) {
    return static_cast<unsigned>(random() % count);
}

// 1 to kLongestPhrase characters: the 95 printable ones and the line feed, equally likely.
std::string randomPhrase(std::mt19937& random) {
    std::string phrase(1 + below(random, kLongestPhrase), ' ');
    for (char& c : phrase) {
        unsigned pick = below(random, 96);
        c = pick == 95 ? '\n' : static_cast<char>(' ' + pick);
    }
    return phrase;
}

void expectPhraseReceived(ModulationMode mode, int16_t centre, const std::string& phrase,
                          const std::string& origin) {
    const std::string received = roundTrip(mode, centre, phrase);
    SCOPED_TRACE(origin + ", " + modulationModeName(mode) + " at " + std::to_string(centre) +
                 " Hz, phrase " + testing::PrintToString(phrase));
    ASSERT_EQ(received.size(), phrase.size() + 1)
        << "received " << testing::PrintToString(received);
    EXPECT_EQ(received.substr(1), phrase);
}

struct ModeCase {
    const char* name;
    ModulationMode mode;
    friend void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }
};

class RandomRoundTrip : public testing::TestWithParam<ModeCase> {};

TEST_P(RandomRoundTrip, GivesOneLeadingCharacterThenThePhrase) {
    const ModulationMode mode = GetParam().mode;
    const uint32_t seed = kSeed + static_cast<uint32_t>(mode);
    std::mt19937 random(seed);
    for (int n = 0; n < kCasesPerMode; ++n) {
        auto centre =
            static_cast<int16_t>(kLowestCentre + below(random, kHighestCentre - kLowestCentre + 1));
        const std::string phrase = randomPhrase(random);
        expectPhraseReceived(mode, centre, phrase,
                             "seed " + std::to_string(seed) + ", case " + std::to_string(n));
    }
}

TEST_P(RandomRoundTrip, WorksJustInsideTheUsableBand) {
    const ModulationMode mode = GetParam().mode;
    const uint32_t seed = kSeed + 10 + static_cast<uint32_t>(mode);
    std::mt19937 random(seed);
    for (int16_t centre : {kLowestWorkingCentre, kHighestWorkingCentre}) {
        for (int n = 0; n < kCasesPerEdge; ++n) {
            const std::string phrase = randomPhrase(random);
            expectPhraseReceived(mode, centre, phrase,
                                 "seed " + std::to_string(seed) + ", case " + std::to_string(n));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomRoundTrip,
                         testing::Values(ModeCase{"Bpsk", ModulationMode::Bpsk},
                                         ModeCase{"Qpsk", ModulationMode::Qpsk},
                                         ModeCase{"QpskReverse", ModulationMode::QpskReverse}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

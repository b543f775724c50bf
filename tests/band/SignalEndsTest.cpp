// The first and last characters of a short transmission, whether or not the input holds
// anything before or after it: the band decoder in process on the encoder's own waveform, in a
// little noise or after digital silence (where the chain's symbol clock, started at one phase
// or another of the symbol, may lose the first characters).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "band/BandDecoder.h"
#include "band/SignalDecoder.h"
#include "band/WaveformEncoder.h"
#include "driver/AlphabetTables.h"
#include "support/SampleCollector.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

struct Case {
    const char* name;
    ModeProfile mode;
    const char* text;
    double before;  // s before the transmission
    double after;   // s after it
    float noise;    // RMS, over all of it
    // As tallowave -x frames a transmission, or tallowave-encode's default: a long preamble
    // and postamble of idle reversals and a steady tail.
    EncodeSettings::Frame frame = EncodeSettings::shortFrame;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class SignalEnds : public testing::TestWithParam<Case> {};

std::vector<float> encoded(ModeProfile mode, const std::string& text, double centre = 1000.0,
                           double level = 30.0,
                           const EncodeSettings::Frame& frame = EncodeSettings::shortFrame) {
    EncodeSettings settings;
    settings.mode = mode;
    settings.centre = centre;
    settings.level = level;  // dB down: 30 is some 20 dB over the noise, the spurs under it
    settings.useFrame(frame);
    settings.alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    WaveformEncoder encoder(settings, tables());
    SampleCollector sent;
    encoder.encode(text, sent);
    return sent.samples;
}

void addNoise(std::vector<float>& input, float rms) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& sample : input) {
        sample += rms * noise(random);
    }
}

std::vector<std::string> decoded(const std::vector<float>& input,
                                 const BandDecoder::Settings& settings = {}) {
    BandDecoder decoder(settings, tables());
    std::vector<TextFragment> lines;
    decoder.process(input, lines);
    decoder.finish(lines);
    std::vector<std::string> texts;
    for (const TextFragment& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

// Blind and told its centre and mode.
TEST_P(SignalEnds, KeepEveryCharacter) {
    const Case& row = GetParam();
    const std::vector<float> sent = encoded(row.mode, row.text, 1000.0, 30.0, row.frame);
    std::vector<float> input(static_cast<std::size_t>(row.before * 11025.0));
    input.insert(input.end(), sent.begin(), sent.end());
    input.resize(input.size() + static_cast<std::size_t>(row.after * 11025.0));
    addNoise(input, row.noise);
    BandDecoder::Settings told;
    told.centre = 1000.0;
    told.mode = row.mode;
    for (const BandDecoder::Settings& settings : {BandDecoder::Settings{}, told}) {
        std::string text;
        for (const std::string& line : decoded(input, settings)) {
            text += line;
        }
        EXPECT_EQ(text, row.text) << (settings.centre ? "told" : "blind");
    }
}

// Two overs on one frequency with 2 s of noise between them: each its own line, told and
// blind, at every rate.
struct Overs {
    const char* name;
    ModeProfile mode;
};

void PrintTo(const Overs& row, std::ostream* out) {
    *out << row.name;
}

class TwoOvers : public testing::TestWithParam<Overs> {};

TEST_P(TwoOvers, BothDecoded) {
    const Overs& row = GetParam();
    std::vector<float> input = encoded(row.mode, "first over with more text k");
    input.resize(input.size() + static_cast<std::size_t>(2.0 * 11025.0));
    const std::vector<float> second = encoded(row.mode, "second over and more text k");
    input.insert(input.end(), second.begin(), second.end());
    addNoise(input, 100.0f);
    const std::vector<std::string> both{"first over with more text k",
                                        "second over and more text k"};
    EXPECT_EQ(decoded(input), both);
    BandDecoder::Settings told;
    told.centre = 1000.0;
    told.mode = row.mode;
    EXPECT_EQ(decoded(input, told), both);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TwoOvers,
    testing::Values(Overs{"Bpsk31", {ModulationMode::Bpsk, SymbolRate::Baud31}},
                    Overs{"Qpsk31", {ModulationMode::Qpsk, SymbolRate::Baud31}},
                    Overs{"Bpsk63", {ModulationMode::Bpsk, SymbolRate::Baud63}},
                    Overs{"Qpsk63", {ModulationMode::Qpsk, SymbolRate::Baud63}},
                    Overs{"Bpsk125", {ModulationMode::Bpsk, SymbolRate::Baud125}},
                    Overs{"Qpsk125", {ModulationMode::Qpsk, SymbolRate::Baud125}}),
    [](const testing::TestParamInfo<Overs>& info) { return std::string(info.param.name); });

// A weak signal told by hand next to a much stronger neighbour of its mode that was on the air
// first: the finder's onset at the told frequency is the neighbour's skirt, seconds before the
// signal's own, and the first look at the carrier must neither take the neighbour's lines nor
// move the channel beyond the told range. In QPSK the products of the two signals in the fourth
// power raise lines of their own within the told range. A neighbour 40 Hz away reaches into the
// signal's channel: its text comes through the narrower one, with some errors left at +5 dB.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The edit distance between `part` and the closest stretch of `text`.
std::size_t fittingDistance(const std::string& part, const std::string& text) {
    std::vector<std::size_t> row(text.size() + 1, 0);
    for (std::size_t i = 1; i <= part.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= text.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (part[i - 1] != text[j - 1])});
            diagonal = above;
        }
    }
    return *std::min_element(row.begin(), row.end());
}

struct Neighbour {
    const char* name;
    double offset;  // Hz, of the neighbour
    double louder;  // dB
    ModeProfile mode{ModulationMode::Bpsk, SymbolRate::Baud31};
    double weak = 40.0;   // dB under full scale of the weak signal, in noise of 60: +15 dB
    double worst = 0.02;  // character error rate
};

void PrintTo(const Neighbour& row, std::ostream* out) {
    *out << row.name;
}

class ToldBesideANeighbour : public testing::TestWithParam<Neighbour> {};

TEST_P(ToldBesideANeighbour, KeepsItsOwnText) {
    const Neighbour& row = GetParam();
    const ModeProfile mode = row.mode;
    const std::string text =
        "the quick brown fox jumps over the lazy dog 0123456789 pack my box with five dozen "
        "liquor jugs and sphinx of black quartz judge my vow";
    const std::vector<float> weak = encoded(mode, text, 1000.0, row.weak);
    std::vector<float> input(static_cast<std::size_t>(2.0 * 11025.0));
    input.insert(input.end(), weak.begin(), weak.end());
    input.resize(input.size() + static_cast<std::size_t>(2.0 * 11025.0));
    const std::vector<float> strong =
        encoded(mode, "CQ CQ CQ de STRONG STRONG STRONG pse k and a long over to keep it busy 73",
                1000.0 + row.offset, row.weak - row.louder);
    for (std::size_t n = 0; n < std::min(input.size(), strong.size()); ++n) {
        input[n] += strong[n];
    }
    addNoise(input, 60.0f);
    BandDecoder::Settings told;
    told.centre = 1000.0;
    told.mode = mode;
    std::string got;
    for (const std::string& line : decoded(input, told)) {
        got += line;
    }
    EXPECT_LE(static_cast<double>(editDistance(got, text)),
              row.worst * static_cast<double>(text.size()))
        << got;
}

INSTANTIATE_TEST_SUITE_P(Neighbours, ToldBesideANeighbour,
                         testing::Values(Neighbour{"ThirtyDecibelsSixtyHertzAbove", 60.0, 30.0},
                                         Neighbour{"TwentyDecibelsFiftyHertzBelow", -50.0, 20.0},
                                         Neighbour{"QpskElevenDecibelsFortySixHertzBelow",
                                                   -46.2,
                                                   11.0,
                                                   {ModulationMode::Qpsk, SymbolRate::Baud31}},
                                         Neighbour{"TwentyDecibelsFortyHertzAbove",
                                                   40.0,
                                                   20.0,
                                                   {ModulationMode::Bpsk, SymbolRate::Baud31},
                                                   50.0,
                                                   0.1}),
                         [](const testing::TestParamInfo<Neighbour>& info) {
                             return std::string(info.param.name);
                         });

// Two 125-baud overs on one frequency 1 s apart, too short a gap for the finder to see the
// first one end: the noise between them makes almost no text.
TEST(QuietGap, BetweenTwoOversMakesNoText) {
    const ModeProfile mode{ModulationMode::Bpsk, SymbolRate::Baud125};
    const std::string first = "first over de test";
    const std::string second = "second over de test";
    std::vector<float> input(11025);
    const std::vector<float> one = encoded(mode, first, 1000.0, 6.0, EncodeSettings::fldigiFrame);
    input.insert(input.end(), one.begin(), one.end());
    input.resize(input.size() + static_cast<std::size_t>(11025.0));
    const std::vector<float> next = encoded(mode, second, 1000.0, 6.0, EncodeSettings::fldigiFrame);
    input.insert(input.end(), next.begin(), next.end());
    input.resize(input.size() + static_cast<std::size_t>(11025.0));
    addNoise(input, 100.0f);
    std::string got;
    for (const std::string& line : decoded(input)) {
        got += line;
    }
    // The noise makes ten characters of text there; the first after the carrier's end may
    // still hold some of its power.
    EXPECT_LE(editDistance(got, first + second), 3u) << got;
}

// A weak carrier after 2 s of noise, its idle preamble short: told and blind, the first
// characters are decoded from its onset, not from where the power first crossed a threshold,
// tenths of a second late, which took them for the preamble. Of the first 8 characters of 12
// noisy copies, told and blind, BPSK63 loses 4 (11 before) and QPSK63 none (2 before).
struct Weak {
    const char* name;
    ModeProfile mode;
    double snr;        // dB in 2500 Hz
    std::size_t most;  // of the first characters lost in all the copies, told and blind
};

void PrintTo(const Weak& row, std::ostream* out) {
    *out << row.name;
}

class WeakSignal : public testing::TestWithParam<Weak> {};

TEST_P(WeakSignal, KeepsItsFirstCharacters) {
    const Weak& row = GetParam();
    const std::string text = "cq cq de test the quick brown fox";
    const std::vector<float> sent = encoded(row.mode, text, 1000.0, 30.0);
    double power = 0.0;
    for (float sample : sent) {
        power += static_cast<double>(sample) * sample;
    }
    power /= static_cast<double>(sent.size());
    // In a band of 5512.5 Hz.
    const auto noise =
        static_cast<float>(std::sqrt(power * std::pow(10.0, -row.snr / 10.0) * 5512.5 / 2500.0));
    BandDecoder::Settings told;
    told.centre = 1000.0;
    told.mode = row.mode;
    std::size_t lost = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::vector<float> input(static_cast<std::size_t>(2.0 * 11025.0));
        input.insert(input.end(), sent.begin(), sent.end());
        input.resize(input.size() + 11025);
        std::mt19937 random(seed);
        std::normal_distribution<float> gauss(0.0f, noise);
        for (float& sample : input) {
            sample += gauss(random);
        }
        for (const BandDecoder::Settings& settings : {BandDecoder::Settings{}, told}) {
            std::string got;
            for (const std::string& line : decoded(input, settings)) {
                got += line;
            }
            lost += fittingDistance(text.substr(0, 8), got);
        }
    }
    EXPECT_LE(lost, row.most);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WeakSignal,
    testing::Values(Weak{"Bpsk63", {ModulationMode::Bpsk, SymbolRate::Baud63}, -7.0, 6},
                    Weak{"Qpsk63", {ModulationMode::Qpsk, SymbolRate::Baud63}, -6.0, 1}),
    [](const testing::TestParamInfo<Weak>& info) { return std::string(info.param.name); });

constexpr ModeProfile bpsk31{ModulationMode::Bpsk, SymbolRate::Baud31};
constexpr ModeProfile bpsk63{ModulationMode::Bpsk, SymbolRate::Baud63};
constexpr ModeProfile qpsk31{ModulationMode::Qpsk, SymbolRate::Baud31};
constexpr ModeProfile qpsk63{ModulationMode::Qpsk, SymbolRate::Baud63};
constexpr ModeProfile bpsk125{ModulationMode::Bpsk, SymbolRate::Baud125};
constexpr ModeProfile qpsk125{ModulationMode::Qpsk, SymbolRate::Baud125};
constexpr const char* cq = "CQ CQ de test";
constexpr const char* hello = "hello world test one two";
constexpr EncodeSettings::Frame encodeFrame = EncodeSettings::fldigiFrame;  // tallowave-encode's

INSTANTIATE_TEST_SUITE_P(
    Transmissions, SignalEnds,
    testing::Values(
        Case{"Bpsk31EndingTheInput", bpsk31, cq, 1.0, 0.0, 100.0f},
        Case{"Bpsk31Padded", bpsk31, cq, 1.0, 1.0, 100.0f},
        Case{"Bpsk63EndingTheInput", bpsk63, cq, 1.0, 0.0, 100.0f},
        Case{"Qpsk31EndingTheInput", qpsk31, cq, 1.0, 0.0, 100.0f},
        Case{"Qpsk63EndingTheInput", qpsk63, cq, 1.0, 0.0, 100.0f},
        Case{"Bpsk125Padded", bpsk125, cq, 1.0, 1.0, 100.0f},
        Case{"Qpsk125Padded", qpsk125, cq, 1.0, 1.0, 100.0f},
        Case{"Bpsk31AloneInTheInput", bpsk31, cq, 0.0, 0.0, 100.0f},
        Case{"Bpsk31AloneWithoutNoise", bpsk31, cq, 0.0, 0.0, 0.0f},
        Case{"QuarterSecondOfSilenceBefore", bpsk31, hello, 0.25, 0.0, 0.0f},
        Case{"ThreeSecondsOfSilenceBefore", bpsk31, hello, 3.0, 0.0, 0.0f},
        Case{"FourAndAQuarterSecondsOfSilenceBefore", bpsk31, hello, 4.25, 0.0, 0.0f},
        Case{"Bpsk31LongFrameEndingTheInput", bpsk31, cq, 0.0, 0.0, 100.0f, encodeFrame},
        Case{"Bpsk31LongFrameNoiseAfter", bpsk31, cq, 0.0, 2.0, 100.0f, encodeFrame},
        Case{"Qpsk31LongFrameNoiseAfter", qpsk31, cq, 0.0, 2.0, 100.0f, encodeFrame},
        Case{"Bpsk31LongFrameAfterAQuarterSecond", bpsk31, hello, 0.25, 1.0, 0.0f, encodeFrame}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// A carrier that goes on in its idle reversals after its text, which the finder at the faster
// rates loses when the text ends: its decoder, finished there, has heard it on until the idle
// ended, so that a decoder found in the idle (it may print the noise after the carrier) counts
// as a copy of it. One that ends with its text is heard until then.
TEST(SignalEnd, IsHeardUntilTheIdleAfterTheTextEnds) {
    constexpr int64_t rate = 11025;
    constexpr int shortPostamble = EncodeSettings::shortFrame.postamble;
    for (const int postamble : {shortPostamble, 125}) {
        SCOPED_TRACE(postamble);
        const std::vector<float> sent = encoded(qpsk63, "cq cq de test k", 1000.0, 30.0,
                                                EncodeSettings::Frame{32, postamble, 0});
        std::vector<float> input(static_cast<std::size_t>(rate));
        input.insert(input.end(), sent.begin(), sent.end());
        const auto carrierEnd = static_cast<int64_t>(input.size());
        input.resize(input.size() + static_cast<std::size_t>(rate));
        addNoise(input, 100.0f);
        const int64_t textEnd = carrierEnd - (postamble - shortPostamble) * rate * 2 / 125;
        SignalDecoder::Settings settings;
        settings.mode = qpsk63;
        SignalDecoder decoder(tables(), settings, 1000.0, 0, rate);
        std::vector<TextFragment> lines;
        const int64_t heard = textEnd + static_cast<int64_t>(0.75 * rate);
        decoder.process(std::span(input).first(static_cast<std::size_t>(heard)), lines);
        decoder.finish(textEnd, lines);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().text, "cq cq de test k");
        EXPECT_NEAR(static_cast<double>(decoder.heardOnUntil()),
                    static_cast<double>(std::min(carrierEnd, heard)), 0.1 * rate);
    }
}

// A carrier fading by 9 dB over its last two seconds, as slow fading may take it: the fall is
// no quiet gap before its end, and the characters sent while it fades are kept.
TEST(SignalEnd, FadingTowardsItsEndKeepsItsLastCharacters) {
    constexpr double rate = 11025.0;
    const std::string text = "cq cq de test the quick brown fox k";
    for (const ModeProfile mode : {bpsk31, qpsk31, bpsk63}) {
        SCOPED_TRACE(mode.name());
        std::vector<float> input(static_cast<std::size_t>(rate));
        const std::vector<float> sent = encoded(mode, text);
        input.insert(input.end(), sent.begin(), sent.end());
        const std::size_t end = input.size();
        const auto fall = static_cast<std::size_t>(2.0 * rate);
        for (std::size_t n = end - fall; n < end; ++n) {
            const double fallen = static_cast<double>(n - (end - fall)) / static_cast<double>(fall);
            input[n] *= static_cast<float>(std::pow(10.0, -9.0 * fallen / 20.0));
        }
        input.resize(end + static_cast<std::size_t>(rate));
        addNoise(input, 100.0f);
        std::string decodedText;
        for (const std::string& line : decoded(input)) {
            decodedText += line;
        }
        EXPECT_EQ(decodedText, text);
    }
}

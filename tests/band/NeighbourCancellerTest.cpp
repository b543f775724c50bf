// The neighbour canceller on generated signals: a strong BPSK31 or QPSK31 signal found beside a
// weak one and rebuilt well enough to take it out, the weak one left as it was, the output the
// same however the input is split.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "band/NeighbourCanceller.h"
#include "band/SignalTuner.h"
#include "driver/AlphabetTables.h"
#include "io/AudioReader.h"
#include "measure/BandGenerator.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

constexpr double weakFrequency = 1000.0;  // Hz
constexpr ModeProfile bpsk31{ModulationMode::Bpsk, SymbolRate::Baud31};

// The weak BPSK31 signal at +5 dB, from 1 s on.
BandGenerator::Transmission weakSignal() {
    BandGenerator::Transmission weak;
    weak.frequency = weakFrequency;
    weak.mode = bpsk31;
    weak.snr = 5.0;
    weak.start = 1.0;
    weak.text = "the quick brown fox jumps over the lazy dog 0123456789";
    return weak;
}

// A neighbour of the weak signal, `offset` Hz from it at `snr`, from the same time on.
BandGenerator::Transmission neighbourSignal(double offset, double snr, ModeProfile mode = bpsk31) {
    BandGenerator::Transmission strong = weakSignal();
    strong.frequency = weakFrequency + offset;
    strong.snr = snr;
    strong.mode = mode;
    strong.text = "CQ CQ CQ de STRONG STRONG STRONG pse k and a long over follows";
    return strong;
}

// The weak signal and, unless strongSnr is empty, one `offset` Hz above it at strongSnr (in
// `strongMode`), in the same noise.
std::vector<float> band(std::optional<double> strongSnr, double offset = 40.0,
                        ModeProfile strongMode = bpsk31) {
    BandGenerator::Plan plan;
    plan.seconds = 12.0;
    plan.transmissions.push_back(weakSignal());
    if (strongSnr) {
        plan.transmissions.push_back(neighbourSignal(offset, *strongSnr, strongMode));
    }
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 5);
    return {samples.begin(), samples.end()};
}

// The band of band(35.0) with a QPSK31 signal at +40 dB 42 Hz below the weak one from 5 s on,
// and the same band without that signal.
std::pair<std::vector<float>, std::vector<float>> bandWithSecondNeighbour() {
    BandGenerator::Plan plan;
    plan.seconds = 12.0;
    BandGenerator::Transmission second =
        neighbourSignal(-42.0, 40.0, {ModulationMode::Qpsk, SymbolRate::Baud31});
    second.start = 5.0;
    plan.transmissions = {weakSignal(), neighbourSignal(40.0, 35.0)};
    const std::vector<int16_t> without = BandGenerator::render(plan, tables(), 5);
    plan.transmissions.push_back(second);
    const std::vector<int16_t> with = BandGenerator::render(plan, tables(), 5);
    return {{with.begin(), with.end()}, {without.begin(), without.end()}};
}

// Mean power through the narrower channel centred at `frequency` (Hz).
double powerAt(std::span<const float> input, double frequency) {
    SignalTuner tuner(frequency, frequency, SymbolRate::Baud31, SignalTuner::Channel::Text);
    std::vector<std::complex<float>> values;
    tuner.filter(input, values);
    double sum = 0.0;
    for (std::complex<float> z : values) {
        sum += std::norm(z);
    }
    return sum / static_cast<double>(values.size());
}

// The input through a canceller of the neighbour, in pieces of about `block` samples (all at
// once for 0); from input index `beyondFrom` on, a second neighbour is looked for.
std::vector<float> cancelled(std::span<const float> input,
                             const NeighbourCanceller::Neighbour& neighbour, std::size_t block = 0,
                             std::optional<int64_t> beyondFrom = std::nullopt) {
    NeighbourCanceller canceller(neighbour);
    if (beyondFrom) {
        canceller.lookBeyond(*beyondFrom, weakFrequency);
    }
    std::vector<float> output;
    std::size_t from = 0;
    while (from < input.size()) {
        const std::size_t length = block ? std::min(block, input.size() - from) : input.size();
        canceller.process(input.subspan(from, length), output);
        from += length;
        block = block ? block * 3 % 4093 + 1 : 0;  // uneven pieces
    }
    canceller.finish(output);
    return output;
}

std::vector<float> minus(std::span<const float> a, std::span<const float> b) {
    std::vector<float> difference(a.size());
    for (std::size_t n = 0; n < a.size(); ++n) {
        difference[n] = a[n] - b[n];
    }
    return difference;
}

}  // namespace

TEST(NeighbourCanceller, FindsOnlyAFarStrongerSignalWhoseSkirtOverlapsTheChannel) {
    struct Case {
        const char* name;
        std::optional<double> strongSnr;  // dB
        double offset;                    // Hz
        bool found;
    };
    const Case cases[] = {
        {"alone", std::nullopt, 40.0, false}, {"+30 dB 40 Hz", 35.0, 40.0, true},
        {"+20 dB 40 Hz", 25.0, 40.0, true},   {"+30 dB 35 Hz", 35.0, 35.0, true},
        {"+5 dB 40 Hz", 10.0, 40.0, false},   {"+30 dB 80 Hz", 35.0, 80.0, false},
    };
    for (const Case& row : cases) {
        const std::vector<float> input = band(row.strongSnr, row.offset);
        const auto opening = std::span(input).first(static_cast<std::size_t>(3.5 * 11025));
        const std::optional<NeighbourCanceller::Neighbour> neighbour =
            NeighbourCanceller::find(opening, weakFrequency);
        ASSERT_EQ(neighbour.has_value(), row.found) << row.name;
        if (neighbour) {
            EXPECT_NEAR(neighbour->frequency, weakFrequency + row.offset, 0.05) << row.name;
        }
    }
}

TEST(NeighbourCanceller, TakesTheNeighbourOutAndLeavesTheWeakSignal) {
    struct Case {
        ModeProfile mode;
        int phases;
    };
    // What is left of the neighbour, through its own channel (30 dB down) and the weak signal's
    // (its skirt there stands 12 dB over the weak signal before, 13 dB under it after).
    const Case cases[] = {{bpsk31, 2}, {{ModulationMode::Qpsk, SymbolRate::Baud31}, 4}};
    const std::vector<float> weakAlone = band(std::nullopt);
    for (const Case& row : cases) {
        const std::vector<float> both = band(35.0, 40.0, row.mode);
        const std::optional<NeighbourCanceller::Neighbour> neighbour =
            NeighbourCanceller::find(std::span(both).first(3 * 11025), weakFrequency);
        ASSERT_TRUE(neighbour) << row.mode.name();
        EXPECT_EQ(neighbour->phases, row.phases) << row.mode.name();
        const std::vector<float> output = cancelled(both, *neighbour);
        ASSERT_EQ(output.size(), both.size());
        const std::vector<float> left = minus(output, weakAlone);
        const double strongFrequency = weakFrequency + 40.0;
        const std::vector<float> strongAlone = minus(both, weakAlone);
        EXPECT_LT(powerAt(left, strongFrequency), 1.0e-3 * powerAt(strongAlone, strongFrequency))
            << row.mode.name();
        EXPECT_LT(powerAt(left, weakFrequency), 0.05 * powerAt(weakAlone, weakFrequency))
            << row.mode.name();
    }
}

TEST(NeighbourCanceller, TakesOutASecondNeighbourOnTheOtherSideOnceItComesOn) {
    const auto [input, withoutSecond] = bandWithSecondNeighbour();
    const std::optional<NeighbourCanceller::Neighbour> first =
        NeighbourCanceller::find(std::span(input).first(3 * 11025), weakFrequency);
    ASSERT_TRUE(first);
    const int64_t lookFrom = 11 * 11025 / 2;  // half a second after the second came on
    const std::vector<float> output = cancelled(input, *first, 0, lookFrom);
    ASSERT_EQ(output.size(), input.size());
    // A second after, what is left of the second through its own channel.
    const auto after = static_cast<std::size_t>(lookFrom + 11025);
    const std::vector<float> firstOnly = cancelled(withoutSecond, *first);
    const std::vector<float> left =
        minus(std::span(output).subspan(after), std::span(firstOnly).subspan(after));
    const std::vector<float> secondAlone =
        minus(std::span(input).subspan(after), std::span(withoutSecond).subspan(after));
    const double secondFrequency = weakFrequency - 42.0;
    EXPECT_LT(powerAt(left, secondFrequency), 1.0e-3 * powerAt(secondAlone, secondFrequency));
    // What was given before it was looked for stays as it was, however the input is split.
    const std::vector<float> oneTakenOut = cancelled(input, *first);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + lookFrom, oneTakenOut.begin()));
    EXPECT_EQ(cancelled(input, *first, 700, lookFrom), output);
}

TEST(NeighbourCanceller, GivesTheSameOutputHoweverTheInputIsSplit) {
    const std::vector<float> input = band(35.0);
    const NeighbourCanceller::Neighbour neighbour{weakFrequency + 40.0, 100.0};
    const std::vector<float> whole = cancelled(input, neighbour);
    EXPECT_EQ(cancelled(input, neighbour, 1), whole);
    EXPECT_EQ(cancelled(input, neighbour, 700), whole);
}

TEST(NeighbourCanceller, TakesNoFasterSignalsIdleToneForANeighbour) {
    // At 62.5 baud the idle's two tones stand 31 Hz either side of the carrier, each as strong
    // as a neighbour there; heard from the start, as a told signal's first tries hear it.
    for (const char* name : {"BPSK63-1234", "QPSK63-1234"}) {
        AudioReader reader(std::string(TALLOWAVE_SOURCE_DIR) + "/tests/fixtures/fldigi/" + name +
                           ".flac");
        std::vector<double> samples;
        reader.read(samples, 4 * 11025);
        const std::vector<float> input(samples.begin(), samples.end());
        for (double seconds = 1.0; seconds <= 4.0; seconds += 0.25) {
            const auto heard = std::span(input).first(
                std::min(input.size(), static_cast<std::size_t>(seconds * 11025)));
            EXPECT_FALSE(NeighbourCanceller::find(heard, 1234.0))
                << name << ", " << seconds << " s";
        }
    }
}

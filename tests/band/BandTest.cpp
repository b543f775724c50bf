// The band decoder in process on generated bands: every signal found, its frequency within
// 0.1 Hz, its mode right and its text back with at most 1 % character errors, and not one
// character printed from the noise around them or from noise alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "band/BandDecoder.h"
#include "band/FragmentPrinter.h"
#include "driver/AlphabetTables.h"
#include "measure/BandGenerator.h"
#include "measure/BandScore.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

// Decodes the band as tallowave-decode --json would print it.
std::string decodeToJson(const std::vector<int16_t>& samples, unsigned threads) {
    BandDecoder::Settings settings;
    settings.threads = threads;
    BandDecoder decoder(settings, tables());
    std::FILE* stream = std::tmpfile();
    FragmentPrinter printer(stream, FragmentPrinter::Format::Json, false);
    std::vector<TextFragment> lines;
    constexpr std::size_t block = 16384;
    std::vector<float> input;
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t end = std::min(samples.size(), start + block);
        input.assign(samples.begin() + static_cast<std::ptrdiff_t>(start),
                     samples.begin() + static_cast<std::ptrdiff_t>(end));
        decoder.process(input, lines);
    }
    decoder.finish(lines);
    for (const TextFragment& line : lines) {
        printer.print(line);
    }
    std::rewind(stream);
    std::string json;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        json.append(buffer, got);
    }
    std::fclose(stream);
    return json;
}

// Every transmission found, its frequency within 0.1 Hz, its mode right, its text back with at
// most 1 % character errors, and nothing printed outside the transmissions.
void expectEverySignalBack(const BandScore& score) {
    for (const BandScore::Row& row : score.rows()) {
        SCOPED_TRACE(score.report());
        EXPECT_TRUE(row.found) << row.frequency;
        EXPECT_LT(row.frequencyError, 0.1) << row.frequency;
        EXPECT_TRUE(row.modeRight) << row.frequency;
        EXPECT_LE(row.characterErrorRate, 0.01) << row.frequency;
    }
    EXPECT_EQ(score.strayCharacters(), 0u) << score.report();
}

TEST(Band, EverySignalFoundMeasuredAndDecoded) {
    const ModeProfile modes[] = {{ModulationMode::Bpsk, SymbolRate::Baud31},
                                 {ModulationMode::Qpsk, SymbolRate::Baud31},
                                 {ModulationMode::QpskReverse, SymbolRate::Baud31}};
    BandGenerator::Plan plan =
        BandGenerator::randomPlan(6, 120.0, 72.0, 300.0, 3000.0, 60.0, 1.0, -8.0, 20.0, modes, 5);
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 6);
    const BandScore score(BandGenerator::truth(plan), decodeToJson(samples, 3));
    ASSERT_EQ(score.rows().size(), 6u);
    expectEverySignalBack(score);
}

// Every mode at every rate in one band, spaced by their widths, SNR -3 to +20 dB: each found,
// its mode and rate right, its text back.
TEST(Band, EveryModeAndRateFoundToldApartAndDecoded) {
    const std::vector<ModeProfile> modes = BandGenerator::everyMode();
    BandGenerator::Plan plan =
        BandGenerator::randomPlan(14, 120.0, 60.0, 300.0, 3000.0, 60.0, 1.0, -3.0, 20.0, modes, 18);
    // The seed draws every mode at least once.
    for (const ModeProfile& mode : modes) {
        EXPECT_TRUE(
            std::any_of(plan.transmissions.begin(), plan.transmissions.end(),
                        [&](const BandGenerator::Transmission& t) { return t.mode == mode; }))
            << mode.name();
    }
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 19);
    const BandScore score(BandGenerator::truth(plan), decodeToJson(samples, 3));
    expectEverySignalBack(score);
}

// Neighbours 60 Hz apart, the weak one 28 dB below the strong one, both drifting: each keeps
// its own text. The strong one's skirt in the weak one's channel is as strong as the weak one
// itself, which blurs its onset: one character of its preamble may come through.
TEST(Band, NeighboursSixtyHertzApartKeepTheirOwnText) {
    BandGenerator::Plan plan;
    plan.seconds = 50.0;
    auto add = [&](double frequency, double drift, ModulationMode mode, double snr, double start,
                   const char* text) {
        BandGenerator::Transmission t;
        t.frequency = frequency;
        t.drift = drift;
        t.mode = {mode, SymbolRate::Baud31};
        t.snr = snr;
        t.start = start;
        t.text = text;
        plan.transmissions.push_back(t);
    };
    add(1000.3, 1.0, ModulationMode::Bpsk, 20.0, 2.0,
        "CQ CQ de STRONG STRONG pse k\nthe quick brown fox jumps over the lazy dog\n");
    add(1060.3, -1.0, ModulationMode::Qpsk, -8.0, 4.0,
        "CQ CQ de WEAK WEAK pse k\nmy rig is home made and my antenna a dipole\n");
    add(1120.3, 0.0, ModulationMode::QpskReverse, 0.0, 1.0,
        "QRL? de THIRD k\n5 watts into a long wire here, 73 and tnx\n");
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 12);
    const std::string json = decodeToJson(samples, 2);
    const BandScore score(BandGenerator::truth(plan), json);
    for (const BandScore::Row& row : score.rows()) {
        EXPECT_TRUE(row.found && row.modeRight && row.frequencyError < 0.1 &&
                    row.characterErrorRate < (row.snr < 0.0 ? 0.015 : 1e-9))
            << score.report() << json;
    }
    EXPECT_EQ(score.strayCharacters(), 0u) << score.report();
}

TEST(Band, NoiseAlonePrintsNothing) {
    BandGenerator::Plan plan;
    plan.seconds = 60.0;
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables(), 9);
    EXPECT_EQ(decodeToJson(samples, 2), "");
}

}  // namespace

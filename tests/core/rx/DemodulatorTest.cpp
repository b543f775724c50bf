/*
 * Feeds samples to the demodulator one at a time and compares its steps, filter output, symbol
 * clock and symbols with exact integers. A recorder acts as both symbol sink and observer: the
 * test advances its sample number, and the callbacks that run inside processSample stamp their
 * records with it. Inputs are silence, a constant, a repeatable scrambled sequence and the
 * modulator's own output. The expected numbers depend on the exact integer arithmetic, so a change
 * in rounding or wrapping shows up here.
 */
#include "rx/Demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "common/ModeProfile.h"
#include "common/SineTable.h"
#include "rx/DemodulatorObserver.h"
#include "tx/Modulator.h"

namespace {

// clockAfter is known only once the decimated value has been reported, and it stays 0 when the
// recorder is not also the observer.
struct Symbol {
    long sampleNumber;  // counting from 1
    int16_t level;
    int32_t q;
    int32_t i;
    uint16_t clockAfter;
};

// Records each symbol, and each decimated value through the observer.
class SymbolRecorder : public SymbolSink, public DemodulatorObserver {
  public:
    void putSymbol(int16_t level, int32_t q, int32_t i) override {
        symbols.push_back({sampleNumber, level, q, i, 0});
    }
    void reset() override {}
    void decimatedValue(const Demodulator& demodulator) override {
        decimatedAt.push_back(sampleNumber);
        clocks.push_back(demodulator.symbolClock());
        // For one sample the symbol arrives before the decimated value, so the newest symbol can
        // still be given its clock here. Comparing sample numbers keeps the clock of later values
        // away from an older symbol.
        if (!symbols.empty() && symbols.back().sampleNumber == sampleNumber) {
            symbols.back().clockAfter = demodulator.symbolClock();
        }
        // The filter output is the dot product of the taps with the history, oldest first.
        uint32_t sumI = 0;
        uint32_t sumQ = 0;
        for (int k = 0; k < Demodulator::firLength; ++k) {
            // Unsigned arithmetic lets the products and sums wrap modulo 2^32, where signed
            // overflow would be undefined. Negative taps still work, since the wrapped total
            // converts back to the same int32_t.
            auto tap =
                static_cast<uint32_t>(Demodulator::matchedFilterTaps()[static_cast<size_t>(k)]);
            sumI += tap * static_cast<uint32_t>(demodulator.historyI(k));
            sumQ += tap * static_cast<uint32_t>(demodulator.historyQ(k));
        }
        // One mismatch keeps the flag false for the rest of the run, so a single check at the end
        // covers all decimated values.
        filterMatchesTaps = filterMatchesTaps &&
                            static_cast<int32_t>(sumI) == demodulator.filteredI() &&
                            static_cast<int32_t>(sumQ) == demodulator.filteredQ();
    }

    long sampleNumber = 0;
    std::vector<Symbol> symbols;
    std::vector<long> decimatedAt;  // sample number of each decimated value
    std::vector<int> clocks;        // symbol clock after each decimated value
    bool filterMatchesTaps = true;
};

class DemodulatorTest : public testing::Test {
  protected:
    void feed(int32_t sample, long count) {
        for (long n = 0; n < count; ++n) {
            // The number must go up before the call because the callbacks read it during
            // processSample; the first sample is therefore number 1.
            ++recorder.sampleNumber;
            demodulator.processSample(sample);
        }
    }

    SineTable table;
    SymbolRecorder recorder;
    // Members are built in declaration order, so the table and the recorder must stay above the
    // demodulator that receives them. The recorder is passed twice, as sink and as observer.
    Demodulator demodulator{table, ModeProfile(), ModeProfile::sampleRate,
                            1000,  &recorder,     &recorder};
};

TEST(Demodulator, StepsFollowTheConstructorsSettings) {
    SineTable table;
    Demodulator tuned(table, ModeProfile(), 11025, 1000);
    // The advances are fractions of a 65536-step turn per sample: 1000 * 65536 / 11025 = 5944.3,
    // cut to 5944. A negative frequency is the complement, 65536 - 5944 = 59592, and a sample rate
    // of 0 gives 0 rather than a division by zero.
    EXPECT_EQ(tuned.carrierAdvance(), 5944);
    EXPECT_EQ(tuned.decimationAdvance(), 2972);
    EXPECT_EQ(tuned.movingSumLength(), 22);
    EXPECT_EQ(Demodulator(table, ModeProfile(), 11025, -1000).carrierAdvance(), 59592);
    Demodulator stopped(table, ModeProfile(), 0, 1000);
    EXPECT_EQ(stopped.carrierAdvance(), 0);
    EXPECT_EQ(stopped.decimationAdvance(), 0);
}

TEST(DemodulatorMatchedFilter, TapsAreSymmetricWithTheStatedGain) {
    const std::array<int32_t, Demodulator::firLength>& taps = Demodulator::matchedFilterTaps();
    for (size_t k = 0; k < taps.size() / 2; ++k) {
        EXPECT_EQ(taps[k], taps[taps.size() - 1 - k]) << k;
    }
    // At 0 Hz the filter multiplies a constant history by this sum. The constant-input test relies
    // on it: 235 * 32766 = 7700010.
    EXPECT_EQ(std::accumulate(taps.begin(), taps.end(), 0), 32766) << "the gain at 0 Hz";
    // A low-pass peak in the middle, falling off to small negative side lobes at the ends.
    EXPECT_EQ(*std::max_element(taps.begin(), taps.end()), taps[31]);
    EXPECT_EQ(taps[0], -15);
    EXPECT_EQ(taps[31], 2656);
}

TEST_F(DemodulatorTest, FilterOutputIsTheTapsOverTheHistory) {
    for (long n = 0; n < 5000; ++n) {
        // A repeatable scrambled sequence between -10000 and 10000. Its 5000 samples hold 5000 *
        // 2972 / 65536 = 226.7 decimation periods, hence 226 values.
        feed(static_cast<int32_t>((n * 7919) % 20001) - 10000, 1);
    }
    EXPECT_EQ(recorder.decimatedAt.size(), 226u);
    EXPECT_TRUE(recorder.filterMatchesTaps);
}

TEST_F(DemodulatorTest, DecimatesEvery22Or23Samples) {
    feed(0, 70);
    // A value falls due when the sum of the 2972 steps passes a multiple of 65536. 22 samples
    // reach only 65384 and 23 reach 68356; the remainder carries over, so the next two gaps are
    // 22.
    EXPECT_EQ(recorder.decimatedAt, (std::vector<long>{23, 45, 67}));
}

TEST_F(DemodulatorTest, SilenceSettlesTheClock) {
    feed(0, 419);
    const std::vector<int>& clocks = recorder.clocks;
    ASSERT_EQ(clocks.size(), 19u);
    // The first steps, 3976, 3976 and 3856, are shorter than the settled step of 4096. The clock
    // wraps at the 19th value, 64608 + 4096 - 65536 = 3168, and the symbol comes with it.
    EXPECT_EQ(clocks[0], 3976);
    EXPECT_EQ(clocks[1], 7952);
    EXPECT_EQ(clocks[2], 11808);
    EXPECT_EQ(clocks[17], 64608);
    EXPECT_EQ(clocks[18], 3168);
    ASSERT_EQ(recorder.symbols.size(), 1u);
    EXPECT_EQ(recorder.symbols[0].sampleNumber, 419);
    EXPECT_EQ(recorder.symbols[0].level, 30);
    EXPECT_EQ(recorder.symbols[0].i, 0);
    EXPECT_EQ(recorder.symbols[0].q, 0);

    // Sixteen settled steps of 4096 make exactly one turn of 65536, so the clock shows 3168 again
    // after each symbol.
    feed(0, 20 * 353);
    for (const Symbol& symbol : recorder.symbols) {
        EXPECT_EQ(symbol.clockAfter, 3168);
    }
}

TEST_F(DemodulatorTest, ConstantInputAtZeroFrequency) {
    Demodulator atZero(table, ModeProfile(), ModeProfile::sampleRate, 0, &recorder);
    for (long n = 0; n < 3000; ++n) {
        ++recorder.sampleNumber;
        atZero.processSample(1000);
    }
    ASSERT_GE(recorder.symbols.size(), 6u);
    // The symbol at sample 1103 comes with the 50th decimated value, when the 64-entry history is
    // still partly zeros; the one at 1456 comes with the 66th and sees a full history. The output
    // is constant from there on. With the carrier at 0 Hz nothing reaches q.
    const std::vector<long> samples = {419, 750, 1103, 1456};
    const std::vector<int32_t> values = {-868595, 4819965, 8339718, 7700010};
    for (size_t n = 0; n < samples.size(); ++n) {
        EXPECT_EQ(recorder.symbols[n].sampleNumber, samples[n]) << n;
        EXPECT_EQ(recorder.symbols[n].i, values[n]) << n;
        EXPECT_EQ(recorder.symbols[n].q, 0) << n;
    }
    for (size_t n = 3; n < recorder.symbols.size(); ++n) {
        EXPECT_EQ(recorder.symbols[n].i, 7700010) << n;
        // The high half of 7700010 is 117, whose square 13689 lies between 2^13 and 2^14, giving
        // 31 + 13 = 44.
        EXPECT_EQ(recorder.symbols[n].level, 44) << n;
    }
    EXPECT_EQ(atZero.historyI(63), 235);
}

// The figure is 31 plus the whole part of log2(E), where E is the sum of the squared high halves,
// and 30 when E is not positive. Two halves of -32768 add up to 2^31, which wraps negative in 32
// bits.
TEST(DemodulatorLevel, OneStepPerDoubling) {
    EXPECT_EQ(Demodulator::levelFigure(0, 0), 30);
    EXPECT_EQ(Demodulator::levelFigure(1 << 16, 0), 31);
    EXPECT_EQ(Demodulator::levelFigure(1 << 16, 1 << 16), 32);
    EXPECT_EQ(Demodulator::levelFigure(0, 65535), 30) << "only the high halves count";
    EXPECT_EQ(Demodulator::levelFigure(4096 << 16, 4096 << 16), 56) << "E = 2^25";
    EXPECT_EQ(Demodulator::levelFigure(INT32_MIN, INT32_MIN), 30) << "E wraps negative";
}

TEST_F(DemodulatorTest, NullSinkEvolvesTheSame) {
    SineTable otherTable;
    Demodulator silent(otherTable, ModeProfile(), ModeProfile::sampleRate, 1000);
    for (long n = 0; n < 5000; ++n) {
        int32_t sample = static_cast<int32_t>((n * 7919) % 20001) - 10000;
        silent.processSample(sample);
        ++recorder.sampleNumber;
        demodulator.processSample(sample);
    }
    EXPECT_EQ(silent.symbolClock(), demodulator.symbolClock());
    EXPECT_TRUE(std::ranges::equal(silent.historyI(), demodulator.historyI()));
    EXPECT_TRUE(std::ranges::equal(silent.historyQ(), demodulator.historyQ()));
    EXPECT_EQ(silent.filteredI(), demodulator.filteredI());
    // Shows that the run was long enough to produce symbols, so the comparison covers that path
    // too.
    EXPECT_FALSE(recorder.symbols.empty());
}

struct GoldenCase {
    const char* name;
    SymbolRate rate;
    std::vector<int32_t> values;  // i, q of symbols 8 to 11

    friend void PrintTo(const GoldenCase& row, std::ostream* out) { *out << row.name; }
};

class DemodulatorGolden : public testing::TestWithParam<GoldenCase> {};

// A modulated phase sequence at 1000 Hz, received at its own rate: the symbol vectors are those
// of the unchanged chain.
TEST_P(DemodulatorGolden, SymbolValues) {
    const ModeProfile profile(ModulationMode::Qpsk, GetParam().rate);
    SineTable table;
    Modulator modulator(table, profile, ModeProfile::sampleRate, 1000);
    SymbolRecorder recorder;
    Demodulator demodulator(table, profile, ModeProfile::sampleRate, 1000, &recorder);
    const uint16_t phases[] = {0, 0, 2, 1, 1, 3, 0, 2, 2, 3, 1, 0, 0, 2, 3, 3};
    for (uint16_t phase : phases) {
        modulator.moveTo(phase);
        Modulator::Sample sample{};
        // The period length varies with the modulator's symbol clock, so the loop runs until the
        // flag; the sample carrying the flag still belongs to the period and is demodulated as
        // well.
        do {
            sample = modulator.nextSample();
            demodulator.processSample(sample.value);
        } while (!sample.endsPeriod);
    }
    ASSERT_GE(recorder.symbols.size(), 12u);
    std::vector<int32_t> values;
    // Symbols 0 to 7 are left out, among them those taken while the filter history is still
    // filling. The pairs are stored as i, q, the reverse of the argument order in putSymbol.
    for (size_t n = 8; n < 12; ++n) {
        values.push_back(recorder.symbols[n].i);
        values.push_back(recorder.symbols[n].q);
    }
    EXPECT_EQ(values, GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(Rates, DemodulatorGolden,
                         testing::Values(GoldenCase{"Baud31",
                                                    SymbolRate::Baud31,
                                                    {89000878, 58835281, -110278788, -78998201,
                                                     -112284645, -47017647, -56488960, 84935134}},
                                         GoldenCase{"Baud63",
                                                    SymbolRate::Baud63,
                                                    {88704454, 58651357, -110586882, -79181661,
                                                     -112260919, -46885758, -56238164, 84644643}},
                                         GoldenCase{"Baud125",
                                                    SymbolRate::Baud125,
                                                    {106533240, 70747217, -132288256, -94366919,
                                                     -134601756, -57215957, -66471271, 100262989}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

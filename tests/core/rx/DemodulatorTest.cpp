#include "rx/Demodulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/SineTable.h"

namespace {

struct Symbol {
    long sampleNumber;  // counting from 1
    int16_t level;
    int32_t q;
    int32_t i;
    uint16_t clockAfter;
};

class SymbolRecorder : public SymbolSink {
  public:
    explicit SymbolRecorder(const Demodulator& demodulator) : demodulator(demodulator) {}
    void putSymbol(int16_t level, int32_t q, int32_t i) override {
        symbols.push_back({sampleNumber, level, q, i, demodulator.symbolClock});
    }
    void reset() override {}

    const Demodulator& demodulator;
    long sampleNumber = 0;
    std::vector<Symbol> symbols;
};

class DemodulatorTest : public testing::Test {
  protected:
    DemodulatorTest() {
        demodulator.sineTable = table.data();
        demodulator.sink = &recorder;
        demodulator.setSampleRate(11025);
    }

    void feed(int32_t sample, long count) {
        for (long n = 0; n < count; ++n) {
            ++recorder.sampleNumber;
            demodulator.processSample(sample);
        }
    }

    SineTable table;
    Demodulator demodulator;
    SymbolRecorder recorder{demodulator};
};

TEST(Demodulator, ConstructorMatchesTheSetters) {
    Demodulator fresh;
    EXPECT_EQ(fresh.carrierStep, 5944);
    EXPECT_EQ(fresh.decimationStep, 2972);
    EXPECT_EQ(fresh.boxcarLength, 22);
    EXPECT_EQ(fresh.symbolStep, 4096);
    fresh.setSampleRate(11025);
    fresh.setFrequency(1000);
    EXPECT_EQ(fresh.carrierStep, 5944);
    EXPECT_EQ(fresh.decimationStep, 2972);
    EXPECT_EQ(fresh.boxcarLength, 22);
    fresh.setFrequency(-1000);
    EXPECT_EQ(fresh.carrierStep, 59592);
}

TEST_F(DemodulatorTest, DecimatesEvery22Or23Samples) {
    std::vector<long> outputs;
    for (long n = 1; n <= 70; ++n) {
        uint16_t before = demodulator.decimationPhase;
        feed(0, 1);
        if (demodulator.decimationPhase < before) {
            outputs.push_back(n);
        }
        if (n == 22) {
            EXPECT_EQ(demodulator.boxcarPos, 0);
        }
    }
    EXPECT_EQ(outputs, (std::vector<long>{23, 45, 67}));
}

TEST_F(DemodulatorTest, SilenceSettlesTheClock) {
    std::vector<int> clocks;
    int16_t lastPos = demodulator.firPos;
    for (long n = 0; n < 419; ++n) {
        feed(0, 1);
        if (demodulator.firPos != lastPos) {
            lastPos = demodulator.firPos;
            clocks.push_back(demodulator.symbolClock);
        }
    }
    ASSERT_EQ(clocks.size(), 19u);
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

    feed(0, 20 * 353);
    for (const Symbol& symbol : recorder.symbols) {
        EXPECT_EQ(symbol.clockAfter, 3168);
    }
}

TEST_F(DemodulatorTest, ConstantInputAtZeroFrequency) {
    demodulator.setFrequency(0);
    feed(1000, 3000);
    ASSERT_GE(recorder.symbols.size(), 6u);
    const std::vector<long> samples = {419, 750, 1103, 1456};
    const std::vector<int32_t> values = {-868595, 4819965, 8339718, 7700010};
    for (size_t n = 0; n < samples.size(); ++n) {
        EXPECT_EQ(recorder.symbols[n].sampleNumber, samples[n]) << n;
        EXPECT_EQ(recorder.symbols[n].i, values[n]) << n;
        EXPECT_EQ(recorder.symbols[n].q, 0) << n;
    }
    for (size_t n = 3; n < recorder.symbols.size(); ++n) {
        EXPECT_EQ(recorder.symbols[n].i, 7700010) << n;
        EXPECT_EQ(recorder.symbols[n].level, 44) << n;
    }
    EXPECT_EQ(demodulator.historyI(63), 235);
}

TEST_F(DemodulatorTest, NewestHistoryValueMeetsTheLastCoefficient) {
    // With empty histories a sample of 0 leaves the sums alone, so the next output stores
    // sumI2 / 1024 as the only nonzero history value; the clock is set to wrap at that output.
    demodulator.sumI2 = 1000 << 10;
    demodulator.symbolClock = 65000;
    demodulator.decimationPhase = static_cast<uint16_t>(65536 - demodulator.decimationStep);
    feed(0, 1);
    ASSERT_EQ(recorder.symbols.size(), 1u);
    EXPECT_EQ(recorder.symbols[0].i, -15 * 1000);
    EXPECT_EQ(recorder.symbols[0].q, 0);
}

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
    Demodulator silent;
    silent.sineTable = otherTable.data();
    silent.setSampleRate(11025);
    for (long n = 0; n < 5000; ++n) {
        int32_t sample = static_cast<int32_t>((n * 7919) % 20001) - 10000;
        silent.processSample(sample);
        ++recorder.sampleNumber;
        demodulator.processSample(sample);
    }
    EXPECT_EQ(silent.symbolClock, demodulator.symbolClock);
    EXPECT_EQ(silent.firPos, demodulator.firPos);
    EXPECT_EQ(silent.firI, demodulator.firI);
    EXPECT_EQ(silent.levelBins, demodulator.levelBins);
    EXPECT_FALSE(recorder.symbols.empty());
}

}  // namespace

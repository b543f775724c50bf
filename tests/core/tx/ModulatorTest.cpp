#include "tx/Modulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/SineTable.h"

namespace {

class ModulatorTest : public testing::Test {
  protected:
    ModulatorTest() { modulator.sineTable = table.data(); }

    // The samples of one symbol period from `from` to `to`.
    std::vector<int> period(uint16_t from, uint16_t to) {
        modulator.previousPhase = from;
        modulator.currentPhase = to;
        std::vector<int> samples;
        uint16_t done = 0;
        while (done == 0) {
            samples.push_back(modulator.nextSample(&done));
        }
        return samples;
    }

    SineTable table;
    Modulator modulator;
};

TEST_F(ModulatorTest, DefaultSteps) {
    EXPECT_EQ(modulator.carrierStep, 5944);
    EXPECT_EQ(modulator.symbolStep, 12173943u);
    modulator.setFrequency(-1000);
    EXPECT_EQ(modulator.carrierStep, 59592);
    modulator.setSampleRate(0);
    EXPECT_EQ(modulator.carrierStep, 0);
    EXPECT_EQ(modulator.symbolStep, 0u);
}

TEST_F(ModulatorTest, FirstSamplesOfASteadyCarrier) {
    std::vector<int> samples = period(0, 0);
    ASSERT_GE(samples.size(), 6u);
    EXPECT_EQ(std::vector<int>(samples.begin(), samples.begin() + 6),
              (std::vector<int>{32766, 27682, 14008, -4807, -21402, -31356}));
}

TEST_F(ModulatorTest, PeriodLengthsRepeatInGroupsOfFive) {
    std::vector<size_t> lengths;
    for (int n = 0; n < 16; ++n) {
        lengths.push_back(period(4, 4).size());
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{353, 353, 353, 353, 353, 352, 353, 353, 353, 353, 352,
                                            353, 353, 353, 353, 352}));
}

TEST_F(ModulatorTest, CarrierOffIsSilent) {
    for (int sample : period(4, 4)) {
        EXPECT_EQ(sample, 0);
    }
}

TEST_F(ModulatorTest, ReversalPassesThroughZeroAtMidPeriod) {
    std::vector<int> samples = period(0, 2);
    ASSERT_EQ(samples.size(), 353u);
    EXPECT_EQ(samples[176], 0);
    EXPECT_EQ(samples[177], 0);
}

TEST_F(ModulatorTest, SteadyPhaseStaysWithinRange) {
    for (uint16_t phase = 0; phase < 4; ++phase) {
        for (int sample : period(phase, phase)) {
            EXPECT_LE(sample, 32766);
            EXPECT_GE(sample, -32767);
        }
    }
}

TEST_F(ModulatorTest, RetuningKeepsPhaseAndClock) {
    period(0, 0);
    uint16_t phase = modulator.carrierPhase;
    uint32_t clock = modulator.symbolClock;
    modulator.setFrequency(1500);
    EXPECT_EQ(modulator.carrierPhase, phase);
    EXPECT_EQ(modulator.symbolClock, clock);
    EXPECT_EQ(modulator.carrierStep, 8916);
}

}  // namespace

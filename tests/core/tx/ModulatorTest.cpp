/*
 * Runs the modulator sample by sample and checks its steps, waveform and period lengths. The
 * carrier position and the symbol clock carry on from one period to the next, so a period's length
 * depends on those before it. Phases 0 to 3 send a carrier, and phase 4 sends silence.
 */
#include "tx/Modulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/ModeProfile.h"
#include "common/SineTable.h"

namespace {

class ModulatorTest : public testing::Test {
  protected:
    // The samples of one symbol period from `from` to `to`.
    std::vector<int> period(uint16_t from, uint16_t to) {
        modulator.setPhases(from, to);
        std::vector<int> samples;
        Modulator::Sample sample{};
        do {
            sample = modulator.nextSample();
            samples.push_back(sample.value);
        } while (!sample.endsPeriod);
        return samples;
    }

    SineTable table;
    Modulator modulator{table, ModeProfile(), ModeProfile::sampleRate, 1000};
};

TEST_F(ModulatorTest, Steps) {
    EXPECT_EQ(modulator.carrierAdvance(), 5944);
    // 31.25 symbols a second make 2^32 * 31.25 / 11025 = 12173943.6 per sample, cut to a whole
    // number.
    EXPECT_EQ(modulator.symbolAdvance(), 12173943u);
    modulator.setFrequency(-1000);
    EXPECT_EQ(modulator.carrierAdvance(), 59592);
    Modulator stopped(table, ModeProfile(), 0, 1000);
    EXPECT_EQ(stopped.carrierAdvance(), 0);
    EXPECT_EQ(stopped.symbolAdvance(), 0u);
}

TEST_F(ModulatorTest, FirstSamplesOfASteadyCarrier) {
    std::vector<int> samples = period(0, 0);
    ASSERT_GE(samples.size(), 6u);
    // The carrier starts at its crest. Three steps of 5944 make 17832, just past the quarter turn
    // of 16384, so the fourth sample is the first negative one.
    EXPECT_EQ(std::vector<int>(samples.begin(), samples.begin() + 6),
              (std::vector<int>{32766, 27682, 14008, -4807, -21402, -31356}));
}

TEST_F(ModulatorTest, PeriodLengthsRepeatInGroupsOfFive) {
    std::vector<size_t> lengths;
    for (int n = 0; n < 16; ++n) {
        lengths.push_back(period(4, 4).size());
    }
    // A period averages 352.8 samples, or 1764 for five. Because the step is cut to a whole
    // number, 1764 samples fall 1028 short of five full clock turns, so the fifth period still
    // needs 353 and the sixth is the first with 352.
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
    uint16_t phase = modulator.carrierPosition();
    uint32_t clock = modulator.symbolPosition();
    modulator.setFrequency(1500);
    EXPECT_EQ(modulator.carrierPosition(), phase);
    EXPECT_EQ(modulator.symbolPosition(), clock);
    // 1500 * 65536 / 11025 = 8916.5, cut to 8916. Only the step changes, so the carrier continues
    // without a jump.
    EXPECT_EQ(modulator.carrierAdvance(), 8916);
}

}  // namespace

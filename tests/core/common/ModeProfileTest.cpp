// Mode names both ways, and the chain settings each symbol rate implies.

#include <gtest/gtest.h>

#include <string>

#include "common/ModeProfile.h"

namespace {

TEST(ModeProfile, ParsesEveryNameAndShortFormWithoutRegardToCase) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"BPSK31", "BPSK31"},   {"bpsk63", "BPSK63"},   {"Bpsk125", "BPSK125"},
        {"QPSK31", "QPSK31"},   {"qpsk63", "QPSK63"},   {"QPSK125", "QPSK125"},
        {"QPSK31R", "QPSK31R"}, {"qpsk63r", "QPSK63R"}, {"QPSK125R", "QPSK125R"},
        {"B31", "BPSK31"},      {"q63", "QPSK63"},      {"Q125R", "QPSK125R"},
    };
    for (const Case& c : cases) {
        auto profile = ModeProfile::parse(c.text);
        ASSERT_TRUE(profile) << c.text;
        EXPECT_EQ(profile->name(), c.name);
        EXPECT_EQ(ModeProfile::parse(profile->name()), profile);
    }
    for (const char* bad :
         {"", "BPSK", "BPSK31R", "BPSK32", "QPSK250", "PSK31", "QPSK31RR", " BPSK31", "B"}) {
        EXPECT_FALSE(ModeProfile::parse(bad)) << bad;
    }
}

TEST(ModeProfile, DefaultIsBpskAt31Baud) {
    EXPECT_EQ(ModeProfile{}.name(), "BPSK31");
    EXPECT_EQ(ModeProfile::at31(ModulationMode::QpskReverse).name(), "QPSK31R");
}

TEST(ModeProfile, ChainSettingsFollowTheRate) {
    struct Case {
        const char* mode;
        double baud;
        uint32_t symbolStep;
        uint16_t decimationStep;
        int16_t movingSum;
    };
    // At 31.25 baud the settings the chain has always used: 12173943 per sample (352.8
    // samples per symbol), 2972 (500 values per second), 22 samples.
    const Case cases[] = {
        {"BPSK31", 31.25, 12173943u, 2972, 22},
        {"QPSK63", 62.5, 24347887u, 5944, 11},
        {"QPSK125R", 125.0, 48695774u, 11888, 6},
    };
    for (const Case& c : cases) {
        ModeProfile profile = *ModeProfile::parse(c.mode);
        EXPECT_EQ(profile.baud(), c.baud);
        EXPECT_EQ(profile.modulatorSymbolStep(11025), c.symbolStep) << c.mode;
        EXPECT_EQ(profile.decimationStep(11025), c.decimationStep) << c.mode;
        EXPECT_EQ(profile.movingSumLength(11025), c.movingSum) << c.mode;
        EXPECT_EQ(profile.decimatedRate(), 16 * c.baud);
    }
}

}  // namespace

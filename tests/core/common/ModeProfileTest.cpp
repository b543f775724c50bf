// Mode names both ways, and the chain settings each symbol rate implies.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/ModeProfile.h"

namespace {

TEST(ModeProfile, ParsesEveryNameAndShortFormWithoutRegardToCase) {
    struct Case {
        const char* text;
        const char* name;
    };
    // The rate may be left out only in the short forms, where it becomes 31; R goes only with
    // QPSK.
    const Case cases[] = {
        {"BPSK31", "BPSK31"},   {"bpsk63", "BPSK63"},   {"Bpsk125", "BPSK125"},
        {"QPSK31", "QPSK31"},   {"qpsk63", "QPSK63"},   {"QPSK125", "QPSK125"},
        {"QPSK31R", "QPSK31R"}, {"qpsk63r", "QPSK63R"}, {"QPSK125R", "QPSK125R"},
        {"B31", "BPSK31"},      {"q63", "QPSK63"},      {"Q125R", "QPSK125R"},
        {"B", "BPSK31"},        {"q", "QPSK31"},        {"Qr", "QPSK31R"},
    };
    for (const Case& c : cases) {
        auto profile = ModeProfile::parse(c.text);
        ASSERT_TRUE(profile) << c.text;
        EXPECT_EQ(profile->name(), c.name);
        // The printed name must itself parse back to an equal profile.
        EXPECT_EQ(ModeProfile::parse(profile->name()), profile);
    }
    // Among these are a full name without a rate, R on BPSK, an unknown rate, a missing B or Q, a
    // doubled R and a leading space.
    for (const char* bad :
         {"", "BPSK", "BPSK31R", "BPSK32", "QPSK250", "PSK31", "QPSK31RR", " BPSK31", "BR", "R"}) {
        EXPECT_FALSE(ModeProfile::parse(bad)) << bad;
    }
}

TEST(ModeProfile, NamedRefusesWhatParseRefusesWithTheNames) {
    EXPECT_EQ(ModeProfile::named("qr"), ModeProfile::at31(ModulationMode::QpskReverse));
    try {
        ModeProfile::named("PSK31");
        FAIL() << "PSK31 was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "PSK31 is not a mode (BPSK31, QPSK63R, ...)");
    }
}

// Each limit is inclusive; the message names the value and the limits as written.
TEST(ModeProfile, ChecksTheLimitsOfEveryProgram) {
    struct Case {
        const char* name;
        std::function<void()> check;
        const char* message;  // empty when the values are taken
    };
    // A width of exactly 60 Hz passes and 59.5 does not; 3500 to 200 counts as narrow, its width
    // being -3300. 200 to 6000 is wide enough, so its upper edge is what must be refused. NaN
    // compares false with both limits, so testing for too low or too high alone would let it
    // through.
    const Case cases[] = {
        {"lowest centre", [] { ModeProfile::checkCentre(17.0); }, ""},
        {"highest centre", [] { ModeProfile::checkCentre(5496.0); }, ""},
        {"centre too low", [] { ModeProfile::checkCentre(16.5); },
         "16.5 Hz is outside 17 to 5496 Hz"},
        {"centre NaN", [] { ModeProfile::checkCentre(std::nan("")); }, "is outside 17 to 5496"},
        {"audio rate", [] { ModeProfile::checkAudioRate(384000); }, ""},
        {"audio rate too high", [] { ModeProfile::checkAudioRate(384001); },
         "384001 Hz is outside 1000 to 384000 Hz"},
        {"band of 60 Hz", [] { ModeProfile::checkBand(200.0, 260.0); }, ""},
        {"band too narrow", [] { ModeProfile::checkBand(200.0, 259.5); },
         "a band of 200 to 259.5 Hz is narrower than 60 Hz"},
        {"band upside down", [] { ModeProfile::checkBand(3500.0, 200.0); }, "narrower"},
        {"band too high", [] { ModeProfile::checkBand(200.0, 6000.0); }, "6000 Hz is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.check();
            // Reached when nothing was thrown, which is right only for an entry with an empty
            // message.
            EXPECT_STREQ(c.message, "");
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // find() matches an empty message in any text, so without this an unexpected refusal
            // would pass.
            EXPECT_STRNE(c.message, "");
        }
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
        // Baud times 2^32 over the sample rate, cut to a whole number: 31.25 gives 12173943.58, so
        // 62.5 gives 24347887 and not twice 12173943.
        uint32_t symbolStep;
        // Decimated values per second times 2^16 over the sample rate, also cut: 2000 per second
        // gives 11888.6, kept as 11888.
        uint16_t decimationStep;
        // Samples per decimated value, but rounded to nearest: 11025 / 2000 = 5.51 gives 6, while
        // 22.05 gives 22.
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
        // Sixteen values per symbol at each rate, so 500, 1000 and 2000 per second here.
        EXPECT_EQ(profile.decimatedRate(), 16 * c.baud);
    }
}

}  // namespace

/*
 * Follows a character code from setCode through loadChar to the symbols sent. Codes are stored
 * left-aligned behind two zero bits, and loading one copies it into a shift register that gives up
 * its top bit per symbol. A 0 bit turns the phase by 2 and a 1 bit keeps it. The character ends
 * when the register has run empty.
 */
#include "tx/BpskEncoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct StoredCodeCase {
    const char* name;
    uint16_t code;
    uint16_t stored;

    // Names the row in test listings.
    friend void PrintTo(const StoredCodeCase& row, std::ostream* out) { *out << row.name; }
};

class BpskEncoderStoredCode : public testing::TestWithParam<StoredCodeCase> {};

TEST_P(BpskEncoderStoredCode, LeftAlignsBehindTwoZeroBits) {
    BpskEncoder encoder;
    encoder.setCode(65, GetParam().code);
    EXPECT_EQ(encoder.characters().codes()[65], GetParam().stored);
}

// The last 1 bit of the code ends the stored pattern, so 6 (110) is stored like 3 (11), and 0x8000
// like 1. Two leading zeros leave room for 14 of the 16 ones.
INSTANTIATE_TEST_SUITE_P(Codes, BpskEncoderStoredCode,
                         testing::Values(StoredCodeCase{"Zero", 0, 0x2000},
                                         StoredCodeCase{"One", 1, 0x2000},
                                         StoredCodeCase{"TwoBits", 3, 0x3000},
                                         StoredCodeCase{"TrailingZeroDropped", 6, 0x3000},
                                         StoredCodeCase{"TopBitSet", 0x8000, 0x2000},
                                         StoredCodeCase{"SixteenOnesKeepFourteen", 0xFFFF, 0x3FFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BpskEncoder, IgnoresIndicesOutsideTheTable) {
    BpskEncoder encoder;
    encoder.setCode(255, 3);
    encoder.setCode(256, 3);
    encoder.setCode(0xFFFF, 3);
    EXPECT_EQ(encoder.characters().codes()[255], 0x3000);
    // Index 256 cut down to 8 bits would land on entry 0, which must therefore still be empty.
    EXPECT_EQ(encoder.characters().codes()[0], 0);

    encoder.loadChar(255);
    encoder.loadChar(256);
    EXPECT_EQ(encoder.characters().pending(), 0x3000)
        << "an out-of-range loadChar keeps the register";
}

TEST(BpskEncoder, SendsTwoZeroBitsThenTheCode) {
    BpskEncoder encoder;
    encoder.setCode(1, 3);
    encoder.loadChar(1);
    std::vector<int> phases;
    std::vector<int> flags;
    std::vector<int> registers;
    for (int n = 0; n < 4; ++n) {
        SymbolEncoder::Symbol symbol = encoder.nextSymbol();
        phases.push_back(symbol.phase);
        flags.push_back(symbol.endsCharacter ? 1 : 0);
        registers.push_back(encoder.characters().pending());
    }
    EXPECT_EQ(phases, (std::vector<int>{2, 0, 0, 0}));
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0, 1}));
    // 0x3000 shifts left once per symbol and sends the bits 0, 0, 1, 1. The register reaches 0
    // with the fourth symbol, and that one carries the end flag.
    EXPECT_EQ(registers, (std::vector<int>{0x6000, 0xC000, 0x8000, 0}));
}

TEST(BpskEncoder, EmptyRegisterSendsReversalsDoneAtOnce) {
    BpskEncoder encoder;
    encoder.loadChar(200);  // no code set: one 0 bit
    // With the register at 0, each symbol sends another 0 bit, a reversal, and reports the
    // character as finished.
    for (int expected : {2, 0, 2, 0}) {
        SymbolEncoder::Symbol symbol = encoder.nextSymbol();
        EXPECT_EQ(symbol.phase, expected);
        EXPECT_TRUE(symbol.endsCharacter);
        EXPECT_EQ(encoder.characters().pending(), 0);
    }
}

}  // namespace

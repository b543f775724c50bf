/*
 * Feeds BpskDecoder symbols built from chosen bits and checks the characters, events and state
 * that come out. A bit is 1 when the phase stays and 0 when it reverses; a 1 bit starts a code and
 * two 0 bits in a row end it. The code without its last bit is the key into the table filled by
 * setCode(). RecordingCharSink keeps the order of symbols and characters.
 */
#include "decode/BpskDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/decode/RecordingCharSink.h"

namespace {

class BpskDecoderTest : public testing::Test {
  protected:
    // The first symbol decides a 0 against the zero vector; after it every bit is a phase change.
    BpskDecoderTest() {
        sendBits({0});
        sink.events.clear();
    }

    // Sends symbols whose phase changes give these bits: 1 unchanged, 0 reversed.
    void sendBits(const std::vector<int>& bits) {
        for (int bit : bits) {
            // sign is kept between calls, so a later call continues from the last phase sent.
            if (bit == 0) {
                sign = -sign;
            }
            decoder.putSymbol(40, 0, sign * (1000 << 16));
        }
    }

    RecordingCharSink sink;
    BpskDecoder decoder{&sink};
    int sign = 1;
};

TEST(BpskDecoderFirstSymbol, ComparesWithZero) {
    BpskDecoder decoder;
    decoder.putSymbol(40, 5 << 16, 5 << 16);
    // Against the zero vector the phases cannot agree, so the bit is 0 and starts no code.
    EXPECT_EQ(decoder.framing().pending(), 0);
    EXPECT_EQ(decoder.previousI(), 5);
    EXPECT_EQ(decoder.previousQ(), 5);
}

TEST_F(BpskDecoderTest, CodeEndsAtTheSecondZeroBit) {
    decoder.setCode(97, 0b1011);  // key 0b101
    sendBits({1, 0, 1, 1, 0});
    EXPECT_TRUE(sink.characters.empty());
    sendBits({0});
    EXPECT_EQ(sink.characters, (std::vector<int16_t>{97}));
    EXPECT_EQ(decoder.framing().pending(), 0);
}

TEST_F(BpskDecoderTest, KeysOfUnmodulatedCarrier) {
    decoder.setCode(300, 2047);  // key 1023; an index above 255 is kept as it is
    sendBits({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0});
    sendBits(std::vector<int>(20, 1));
    sendBits({0, 0});
    EXPECT_EQ(sink.characters, (std::vector<int16_t>{300})) << "16 or more 1 bits give no key";
}

TEST_F(BpskDecoderTest, IdleYieldsNothingAndShortCodeGivesKeyZero) {
    sendBits(std::vector<int>(30, 0));
    EXPECT_TRUE(sink.characters.empty());
    decoder.setCode(32, 1);
    sendBits({1, 0, 0});
    EXPECT_EQ(sink.characters, (std::vector<int16_t>{32}));
}

TEST_F(BpskDecoderTest, TableRules) {
    decoder.setCode(5, 6);
    decoder.setCode(7, 7);  // 6 and 7 share the key 3: the later call wins
    decoder.setCode(9, 4094);
    EXPECT_EQ(decoder.framing().keys()[3], 7);
    sendBits({0, 1, 1, 1, 0, 0});
    // An unbound key yields a character with index 0, not silence.
    sendBits({1, 0, 1, 0, 0});  // key 0b10, never bound
    EXPECT_EQ(sink.characters, (std::vector<int16_t>{7, 0}));
}

TEST_F(BpskDecoderTest, ShowsEverySymbolBeforeItsCharacter) {
    sendBits({0, 1, 0, 0});
    EXPECT_EQ(sink.events, (std::vector<std::string>{"S", "S", "S", "S", "C0"}));
}

TEST_F(BpskDecoderTest, ResetKeepsTheTable) {
    decoder.setCode(65, 3);
    // Code 3 has the key 3 >> 1 = 1. The three 1 bits are left pending for reset() to drop.
    sendBits({1, 1, 1});
    decoder.reset();
    EXPECT_EQ(decoder.framing().pending(), 0);
    EXPECT_EQ(decoder.previousI(), 0);
    EXPECT_EQ(decoder.framing().keys()[1], 65);
}

TEST(BpskDecoderNoSink, DecodesSilently) {
    BpskDecoder decoder;
    decoder.putSymbol(0, 0, 1 << 20);
    decoder.putSymbol(0, 0, 1 << 20);
    // The first symbol decided 0; the second, in the same phase, is the 1 that is pending.
    EXPECT_EQ(decoder.framing().pending(), 1);
}

}  // namespace

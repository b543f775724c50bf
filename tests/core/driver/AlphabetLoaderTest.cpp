/*
 * Checks how the alphabet file is turned into codes for an encoder or a decoder. The fixture
 * writes a file, loads it into an encoder that records its calls, and returns the printed
 * messages, so tests can compare result, calls and output. The decoder tests look at the key table
 * instead, because a decoder is given fewer of the lines than an encoder.
 */
#include "driver/AlphabetLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decode/BpskDecoder.h"
#include "support/TempDir.h"
#include "tx/SymbolEncoder.h"

namespace {

// Records every setCode call.
class RecordingEncoder : public SymbolEncoder {
  public:
    void setCode(uint16_t index, uint16_t code) override { calls.emplace_back(index, code); }
    void setCodes(const VaricodeRegister::CodeTable&) override {}
    void loadChar(uint16_t) override {}
    void clear() override {}
    Symbol nextSymbol() override { return {0, true}; }

    std::vector<std::pair<uint16_t, uint16_t>> calls;
};

class AlphabetLoaderTest : public testing::Test {
  protected:
    // Loads `content` as the alphabet file and returns what the loader printed.
    std::string load(const std::string& content) {
        auto file = dir.write("alphabet.txt", content);
        return loadFrom(file.string());
    }

    // Leaves the loader's result in `loaded` and returns its messages. Recorded calls add up over
    // several loads in one test unless the test clears them.
    std::string loadFrom(const std::string& path) {
        std::FILE* messages = std::tmpfile();
        loaded = AlphabetLoader(messages, path.c_str()).load(encoder);
        std::rewind(messages);
        std::string printed;
        for (int c; (c = std::fgetc(messages)) != EOF;) {
            printed += static_cast<char>(c);
        }
        std::fclose(messages);
        return printed;
    }

    TempDir dir;
    RecordingEncoder encoder;
    bool loaded = false;
};

TEST_F(AlphabetLoaderTest, HeadingThenOneCodePerIndex) {
    // Leading blanks are skipped, the blank line still uses up index 3 with code 0, and the last
    // line counts without a line end. There -1 wraps to 0xFFFF.
    EXPECT_EQ(load("heading\n1\n11\n  101\n\n-1"), "");
    EXPECT_TRUE(loaded);
    using Call = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(encoder.calls, (std::vector<Call>{{0, 1}, {1, 3}, {2, 5}, {3, 0}, {4, 0xFFFF}}));
}

TEST_F(AlphabetLoaderTest, EveryLineTakesAnIndex) {
    std::string content = "heading\n";
    for (int n = 0; n < 300; ++n) {
        content += "1\n";
    }
    load(content);
    ASSERT_EQ(encoder.calls.size(), 300u);
    EXPECT_EQ(encoder.calls.back().first, 299);
}

TEST_F(AlphabetLoaderTest, LongHeadingSpillsIntoTheFirstCodeLine) {
    // The heading piece ends after 127 characters, so the 72 ones left on the same line are read
    // as the code of character 0, and "11" moves on to character 1.
    load(std::string(127, 'h') + std::string(72, '1') + "\n11\n");
    ASSERT_EQ(encoder.calls.size(), 2u);
    EXPECT_EQ(encoder.calls[0].first, 0);
    EXPECT_EQ(encoder.calls[0].second, 0xFFFF) << "72 ones overflow 32 bits";
    EXPECT_EQ(encoder.calls[1], std::make_pair(uint16_t{1}, uint16_t{3}));
}

TEST_F(AlphabetLoaderTest, EmptyOrHeadingOnlyLoadsNothingSilently) {
    for (const char* content : {"", "heading only\n", "heading without line end"}) {
        // The last file lacks a line end, and the empty one lacks even a heading; both still count
        // as loaded.
        encoder.calls.clear();
        EXPECT_EQ(load(content), "");
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(encoder.calls.empty()) << content;
    }
}

TEST_F(AlphabetLoaderTest, MissingOrUnreadableFileIsReported) {
    EXPECT_EQ(loadFrom((dir / "missing.txt").string()), "CAN'T FIND ALPHABET.TXT!\n");
    EXPECT_FALSE(loaded);
    // On Linux a directory can be opened for reading, but reading from it fails, so a successful
    // open is not enough.
    EXPECT_EQ(loadFrom(dir.path().string()), "CAN'T FIND ALPHABET.TXT!\n") << "a directory";
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(encoder.calls.empty());
}

TEST_F(AlphabetLoaderTest, DecoderFilesIndicesUnderCodeKeys) {
    auto file = dir.write("alphabet.txt", "heading\n1\n1011\n");
    BpskDecoder decoder;
    EXPECT_TRUE(AlphabetLoader(stdout, file.c_str()).load(decoder));
    EXPECT_EQ(decoder.framing().keys()[0], 0);
    // The key is the code without its last bit, which is 1 in a valid code: 1011 is 11 and gives
    // key 5, while 1 gives key 0.
    EXPECT_EQ(decoder.framing().keys()[5], 1);
}

TEST_F(AlphabetLoaderTest, DecoderGetsOnlyCharactersUpTo255WithACode) {
    // Line 2 binds the code 1 (key 0) to character 0; the empty and zero lines after it, and
    // the lines past character 255, would each take a key over if they were passed on.
    std::string content = "heading\n1\n\n0\n10000000000000000\n";
    // Characters 4 to 255 all share the code 111, which is key 3. The last one bound wins, so that
    // key must end up as 255.
    for (int index = 4; index < 256; ++index) {
        content += "111\n";
    }
    content += "1011\n\n";
    auto file = dir.write("alphabet.txt", content);
    BpskDecoder decoder;
    EXPECT_TRUE(AlphabetLoader(stdout, file.c_str()).load(decoder));
    EXPECT_EQ(decoder.framing().keys()[0], 0);
    EXPECT_EQ(decoder.framing().keys()[3], 255);
    EXPECT_EQ(decoder.framing().keys()[5], 0) << "the code of character 256 is not bound";
    load(content);
    // Four lines, 252 lines of "111" and the two after them make 258 calls.
    EXPECT_EQ(encoder.calls.size(), 258u) << "the encoder still gets every line";
}

}  // namespace

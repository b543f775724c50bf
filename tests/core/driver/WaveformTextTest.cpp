// The waveform file's reader and writer against straightforward standard-library references:
// fgets into a 128-character buffer for the line pieces, and "%d\n" for the sample lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "driver/LineReader.h"
#include "driver/SampleWriter.h"
#include "driver/TextNumbers.h"
#include "driver/WaveformReader.h"
#include "support/TempDir.h"

namespace {

// Decimal modulo 65536 by an independent route: 10^16 is a multiple of 2^16, so only the last
// 16 digits matter, and those fit in a long long.
int16_t referenceSample(const char* piece) {
    // Blanks, one optional sign and then digits up to the first other character make the number,
    // so "12.9" gives 12 and "1e3" gives 1. The result wraps into 16 bits instead of saturating:
    // 40000 becomes -25536.
    const char* p = piece;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    std::string digits;
    while (*p >= '0' && *p <= '9') {
        digits += *p++;
    }
    if (digits.size() > 16) {
        digits = digits.substr(digits.size() - 16);
    }
    // stoll throws on an empty string, so a piece without leading digits is given the value 0
    // here. Sixteen digits stay well inside the range of a long long.
    long long value = digits.empty() ? 0 : std::stoll(digits);
    // The conversion to unsigned is modular, so masking keeps the low 16 bits of the two's
    // complement form: -40000 leaves 25536.
    auto bits = static_cast<unsigned long long>(negative ? -value : value);
    return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFF));
}

std::vector<int16_t> referenceSamples(const std::filesystem::path& file) {
    std::vector<int16_t> samples;
    std::FILE* in = std::fopen(file.c_str(), "r");
    // fgets stores at most 127 characters and a NUL, so a longer line arrives as several pieces
    // and each piece becomes a sample of its own. The readers under test have to split at the same
    // places.
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        samples.push_back(referenceSample(buffer));
    }
    std::fclose(in);
    return samples;
}

// Through the generic line reader and the string conversion, as the alphabet file is read.
std::vector<int16_t> readPieces(const std::filesystem::path& file, size_t blockSize) {
    std::vector<int16_t> samples;
    std::FILE* in = std::fopen(file.c_str(), "r");
    LineReader reader(in, blockSize);
    std::string_view piece;
    while (reader.next(piece)) {
        samples.push_back(textnumbers::parseDecimal16(piece));
    }
    // The reader is destroyed only after this close, so its destructor must not touch the file.
    std::fclose(in);
    return samples;
}

// Through the fast waveform reader that the reception run uses.
std::vector<int16_t> readSamples(const std::filesystem::path& file, size_t blockSize) {
    std::vector<int16_t> samples;
    std::FILE* in = std::fopen(file.c_str(), "r");
    WaveformReader reader(in, blockSize);
    int16_t sample = 0;
    while (reader.next(sample)) {
        samples.push_back(sample);
    }
    std::fclose(in);
    return samples;
}

// Lines of every kind: plain numbers as a transmission writes them, numbers too long for the
// fast path, signs, blanks, stray characters, NUL bytes and lines longer than one piece.
std::string randomText(std::mt19937& random, size_t lineCount) {
    // The explicit length of 19 keeps the final NUL, at which the constructor would otherwise
    // stop. The set has no line feed, so lines end only where the loop below adds one.
    const std::string noise = std::string("0123456789-+ \t\r.xe\0", 19);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> digitCount(1, 7);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<size_t> noiseLength(0, 300);
    std::uniform_int_distribution<size_t> pick(0, noise.size() - 1);
    std::string text;
    for (size_t line = 0; line < lineCount; ++line) {
        int k = kind(random);
        // Kinds 0 to 2 are negative numbers, 3 to 5 unsigned ones, 6 to 8 up to 7 noise characters
        // and 9 up to 300. Numbers of up to 7 digits also go beyond 16 bits and exercise the
        // wrapping.
        if (k < 6) {
            if (k < 3) {
                text += '-';
            }
            for (int n = digitCount(random); n > 0; --n) {
                text += static_cast<char>('0' + digit(random));
            }
        } else {
            for (size_t n = k == 9 ? noiseLength(random) : noiseLength(random) % 8; n > 0; --n) {
                text += noise[pick(random)];
            }
        }
        text += '\n';
    }
    return text;
}

// One file's content with the samples that the fgets reference and both readers must all produce
// from it.
struct TextCase {
    const char* name;
    std::string content;
    std::vector<int16_t> samples;

    // Names the row in test listings.
    friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }
};

class WaveformReader : public testing::TestWithParam<TextCase> {};

TEST_P(WaveformReader, MatchesTheDocumentedSamplesAndFgets) {
    TempDir dir;
    auto file = dir.write("wave.txt", GetParam().content);
    // The reference is held to the hand-written samples first, which also backs its use as the
    // only yardstick in the random test.
    EXPECT_EQ(referenceSamples(file), GetParam().samples);
    // The 302 characters of the longest row do not fit a 256-byte block, so that row crosses a
    // block boundary; the other two sizes hold any row whole.
    for (size_t blockSize : {256, 1000, 65536}) {
        EXPECT_EQ(readPieces(file, blockSize), GetParam().samples) << "block " << blockSize;
        EXPECT_EQ(readSamples(file, blockSize), GetParam().samples) << "block " << blockSize;
    }
}

// The rows around 127 digits pin the piece limit. With 127 digits the line feed no longer fits and
// forms a second piece worth 0, with 128 the last digit moves into the second piece, and with 126
// the whole line is one piece. The long line splits into 127, 127 and 47 characters, and only the
// first piece carries the minus sign. The NUL literal is written in two parts because "\034" would
// be read as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveformReader,
    testing::Values(TextCase{"Mixed", "123\n-5\n +7\n\t-8\n12.9\n1e3\n", {123, -5, 7, -8, 12, 1}},
                    TextCase{"EmptyAndBlankLines", "\n   \nabc\n", {0, 0, 0}},
                    TextCase{"Wrapping", "40000\n-40000\n65536\n", {-25536, 25536, 0}},
                    TextCase{"CrLf", "1\r\n-2\r\n", {1, -2}}, TextCase{"Empty", "", {}},
                    TextCase{"LastLineWithoutLineEnd", "5\n6", {5, 6}},
                    TextCase{"LineOf127Digits", std::string(126, '0') + "7\n", {7, 0}},
                    TextCase{"LineOf128Digits", std::string(127, '0') + "8\n", {0, 8}},
                    TextCase{"LineOf126Digits", std::string(125, '0') + "9\n", {9}},
                    TextCase{"NulInsideLine",
                             std::string("12\0"
                                         "34\n",
                                         6),
                             {12}},
                    TextCase{
                        "LongLineInThreePieces",
                        std::string(1, '-') + std::string(300, '1') + "\n",
                        {referenceSample((std::string(1, '-') + std::string(126, '1')).c_str()),
                         referenceSample(std::string(127, '1').c_str()),
                         referenceSample(std::string(47, '1').c_str())}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed seed makes a failure repeatable. Block sizes run from 300 to 1003 in steps of 37, so
// the block boundaries fall at different places in the text from round to round.
TEST(WaveformReaderRandom, AgreesWithFgetsAcrossBlockBoundaries) {
    std::mt19937 random(20261223);
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        auto file = dir.write("random.txt", randomText(random, 2000));
        std::vector<int16_t> expected = referenceSamples(file);
        EXPECT_EQ(readPieces(file, 300 + 37 * round), expected) << "round " << round;
        EXPECT_EQ(readSamples(file, 300 + 37 * round), expected) << "round " << round;
    }
}

TEST(WaveformReader, FileEndingJustShortOfABlockIsReadWithinIt) {
    // The last read fills all but one byte of the block: the lines near the end of the file
    // must not be converted by reading beyond it.
    std::string content = "12\n";
    // 3 bytes plus 32766 lines of 2 bytes make 65535, one less than the block size used below.
    for (int n = 0; n < 32766; ++n) {
        content += "1\n";
    }
    ASSERT_EQ(content.size(), 65535u);
    TempDir dir;
    auto file = dir.write("short.txt", content);
    std::vector<int16_t> expected(32767, 1);
    expected[0] = 12;
    EXPECT_EQ(readSamples(file, 65536), expected);
}

TEST(WaveformReaderWriter, EveryValueReadsBackAsWritten) {
    TempDir dir;
    std::FILE* out = std::fopen((dir / "all.txt").c_str(), "w");
    SampleWriter writer(out);
    std::vector<int16_t> values;
    // The counter is an int because an int16_t could never exceed 32767 and the loop would not
    // end. The resulting file is larger than the 65536-byte block, so reading it back also crosses
    // blocks.
    for (int value = -32768; value <= 32767; ++value) {
        values.push_back(static_cast<int16_t>(value));
        writer.write(values.back());
    }
    // Flushing has to come before the close, while the stream can still take what the writer
    // holds.
    ASSERT_TRUE(writer.flush());
    std::fclose(out);
    EXPECT_EQ(readSamples(dir / "all.txt", 1 << 16), values);
}

TEST(SampleWriter, FormatsEveryValueAsPrintfDoes) {
    for (int value = -32768; value <= 32767; ++value) {
        char expected[16];
        int length = std::snprintf(expected, sizeof expected, "%d\n", value);
        char line[SampleWriter::formatSpace];
        size_t written = SampleWriter::format(static_cast<int16_t>(value), line);
        // The text is compared by its returned length, so format need not add a terminating NUL.
        // The longest value, "-32768" with its line feed, takes 7 characters.
        ASSERT_EQ(std::string(line, written), std::string(expected, static_cast<size_t>(length)));
    }
}

TEST(SampleWriter, StreamsAcrossSmallBlocksAndReportsFailedWrites) {
    TempDir dir;
    std::FILE* out = std::fopen((dir / "out.txt").c_str(), "w");
    SampleWriter writer(out, 16);
    std::string expected;
    for (int value = -300; value <= 300; value += 7) {
        writer.write(static_cast<int16_t>(value));
        expected += std::to_string(value) + "\n";
    }
    EXPECT_TRUE(writer.flush());
    std::fclose(out);
    EXPECT_EQ(readFile(dir / "out.txt"), expected);

    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Every write to /dev/full fails for lack of space. Without buffering, stdio passes that
    // failure on at once instead of accepting the two bytes into its own buffer. setvbuf must
    // precede any other operation on the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    SampleWriter failing(full, 16);
    failing.write(1);
    EXPECT_FALSE(failing.flush());
    EXPECT_TRUE(failing.failed());
    std::fclose(full);
}

}  // namespace

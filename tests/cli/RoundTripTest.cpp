// Transmit and receive through the real executable, in a temporary directory.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

// The letters go straight after -r or -x on the command line; the name must equal the text the
// program prints, because receive() compares the whole summary.
struct Mode {
    const char* letters;  // "", "Q" or "QR"
    const char* name;
};

// The order matters: RoundTrip's parameters index this array, and QpskDirectionsDoNotMix takes
// entries 1 and 2 as the two QPSK directions.
const Mode modes[] = {{"", "BPSK"}, {"Q", "QPSK"}, {"QR", "QPSK(reverse)"}};

// The decoded text between the summary lines and the closing line.
std::string decodedText(const std::string& output, const std::string& summary) {
    const std::string closing = "\nReception complete\n";
    // The summary ends and the closing begins with a newline, so both comparisons could match
    // while sharing one; the size test rejects that and keeps the subtractions from wrapping.
    if (output.compare(0, summary.size(), summary) != 0 ||
        output.size() < summary.size() + closing.size() ||
        output.compare(output.size() - closing.size(), closing.size(), closing) != 0) {
        return "<unexpected output: " + output + ">";
    }
    return output.substr(summary.size(), output.size() - summary.size() - closing.size());
}

std::string receive(const TempDir& dir, const Mode& mode, int centre) {
    ProgramResult result = runTallowave(
        {std::string("-r") + mode.letters, "-f", "wave.txt", "-c", std::to_string(centre)},
        dir.path());
    EXPECT_EQ(result.status, 0);
    std::string summary = "Simulating reception from file: \"wave.txt\"\nModulation mode is: " +
                          std::string(mode.name) +
                          "\nCenter frequency is: " + std::to_string(centre) + "\n";
    return decodedText(result.output, summary);
}

void transmit(const TempDir& dir, const Mode& mode, int centre, const std::string& phrase) {
    ProgramResult result = runTallowave(
        {std::string("-x") + mode.letters, phrase, "-f", "wave.txt", "-c", std::to_string(centre)},
        dir.path());
    ASSERT_EQ(result.status, 0) << result.output;
}

// The tuple holds an index into modes and the centre frequency in Hz.
class RoundTrip : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RoundTrip, PrintsOneExtraCharacterThenThePhrase) {
    const Mode& mode = modes[std::get<0>(GetParam())];
    int centre = std::get<1>(GetParam());
    const std::string phrase = "CQ CQ de tallowave: the quick brown fox, 0123456789!\n";
    TempDir dir;
    dir.copyAlphabet();
    transmit(dir, mode, centre, phrase);
    std::string text = receive(dir, mode, centre);
    // The phrase has 53 characters, so 54 are due. An empty text stops the test here, before
    // substr(1) would throw.
    ASSERT_EQ(text.size(), phrase.size() + 1) << text;
    EXPECT_EQ(text.substr(1), phrase);
}

INSTANTIATE_TEST_SUITE_P(ModesAndFrequencies, RoundTrip,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::Values(500, 1000, 1500, 2500)),
                         [](const auto& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so the printed mode name with its parentheses will not do;
                             // results are BAt500Hz or QRAt2500Hz.
                             std::string mode = modes[std::get<0>(info.param)].letters;
                             return (mode.empty() ? std::string("B") : mode) + "At" +
                                    std::to_string(std::get<1>(info.param)) + "Hz";
                         });

TEST(RoundTripEdges, ShortQpskPhraseAndEightBitText) {
    TempDir dir;
    dir.copyAlphabet();
    for (const Mode& mode : modes) {
        // QpskDecoder holds a character back until 22 symbols after its last bit, so a single
        // letter shows whether the end of a transmission gets through. The second phrase has bytes
        // above 127 that are not valid UTF-8 and must come back unchanged.
        for (std::string phrase : {"a", "caf\xE9 \xFC\xBF\xFF"}) {
            transmit(dir, mode, 1000, phrase);
            std::string text = receive(dir, mode, 1000);
            ASSERT_FALSE(text.empty()) << mode.name;
            EXPECT_EQ(text.substr(1), phrase) << mode.name;
        }
    }
}

TEST(RoundTripEdges, QpskDirectionsDoNotMix) {
    TempDir dir;
    dir.copyAlphabet();
    const std::string phrase = "direction matters";
    transmit(dir, modes[1], 1000, phrase);
    // Shows that the waveform itself decodes, so that missing the phrase in the next reception
    // comes from the direction alone.
    EXPECT_EQ(receive(dir, modes[1], 1000).substr(1), phrase);
    EXPECT_EQ(receive(dir, modes[2], 1000).find(phrase), std::string::npos);
    transmit(dir, modes[2], 1000, phrase);
    EXPECT_EQ(receive(dir, modes[1], 1000).find(phrase), std::string::npos);
}

TEST(RoundTripEdges, UnreadableWaveformIsReported) {
    TempDir dir;
    dir.copyAlphabet();
    ProgramResult result = runTallowave({"-r", "-f", "none.txt"}, dir.path());
    EXPECT_NE(result.output.find("Can't open none.txt for read\n\nReception complete\n"),
              std::string::npos);
    EXPECT_EQ(result.status, 1);
}

TEST(RoundTripEdges, GarbageFilesDecodeWithoutHarm) {
    TempDir dir;
    dir.copyAlphabet();
    std::string garbage;
    for (int n = 0; n < 20000; ++n) {
        // Every run gives the same bytes: 0, 239, 222 and so on. Adding n / 13 breaks the period
        // of 256 that the product alone would have.
        garbage += static_cast<char>((n * 7919 + n / 13) % 256);
    }
    // Besides the noise: numbers too long for 64 bits, both ends of the signed 16-bit range, blank
    // lines, a tab, a plus sign and a trailing word.
    const std::string files[] = {garbage, std::string(5000, '9') + "\r\n-1\r\n",
                                 "99999999999999999999999\n-32768\n32767\n\n\t+5 junk\n"};
    for (const std::string& content : files) {
        dir.write("wave.txt", content);
        for (const Mode& mode : modes) {
            std::string text = receive(dir, mode, 1000);
            // Any decoded text will do; only the summary, the closing line and, in receive(),
            // status 0 are required.
            EXPECT_EQ(text.find("<unexpected"), std::string::npos) << text;
        }
    }
}

}  // namespace

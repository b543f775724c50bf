// Where the real executable finds its alphabet, and what it says about an alphabet whose codes
// cannot all be received as sent: runs in fresh folders, a copy of the program installed under
// a scratch prefix.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The expected texts in alphabetCases depend on these letters: e and w occur once each, so a
// changed code for either shows in one known place.
const std::string kPhrase = "hello world";

std::string shippedAlphabet() {
    return readFile(fs::path(TALLOWAVE_SOURCE_DIR) / "alphabet.txt");
}

// The text between the summary lines and the closing line of a reception.
std::string receivedText(const std::string& output) {
    // The marker holds the default centre frequency, so this helper suits only runs made without
    // -c.
    const std::string start = "Center frequency is: 1000\n";
    const size_t from = output.find(start);
    // Searching from the end keeps received text whole even if it contains the closing words
    // itself. The newline at the front of the match belongs to the closing line, not to the text.
    const size_t to = output.rfind("\nReception complete\n");
    if (from == std::string::npos || to == std::string::npos) {
        // Handing back the whole output makes the caller's comparison fail with everything the
        // program printed on view.
        return output;
    }
    // With the marker at 50 and 26 characters long, and the closing line at 88, this takes 12
    // characters from 76: "nhello world".
    return output.substr(from + start.size(), to - from - start.size());
}

// A copy of the program in prefix/bin, its alphabet in prefix/share/tallowave, and an empty
// working folder elsewhere.
class InstalledProgram : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(scratch / "prefix/bin");
        fs::create_directories(scratch / "prefix/share/tallowave");
        fs::create_directories(scratch / "work");
        // copy_file carries the permission bits over, so the copy can be executed.
        fs::copy_file(TALLOWAVE_EXECUTABLE, program());
        scratch.write("prefix/share/tallowave/alphabet.txt", shippedAlphabet());
    }

    fs::path program() const { return scratch / "prefix/bin/tallowave"; }
    fs::path work() const { return scratch / "work"; }

    // Relative names such as w.txt land in the work folder, which has no alphabet unless a test
    // puts one there.
    ProgramResult run(const std::vector<std::string>& arguments) const {
        return runProgram(program(), arguments, work());
    }

    TempDir scratch;
};

TEST_F(InstalledProgram, ReadsTheAlphabetBesideItFromAnEmptyFolder) {
    ProgramResult sent = run({"-x", kPhrase, "-f", "w.txt"});
    EXPECT_EQ(sent.status, 0);
    EXPECT_THAT(sent.output, testing::Not(HasSubstr("CAN'T FIND")));
    EXPECT_EQ(sent.errors, "");
    ProgramResult received = run({"-r", "-f", "w.txt"});
    EXPECT_EQ(received.status, 0);
    EXPECT_EQ(receivedText(received.output), "n" + kPhrase);
    EXPECT_EQ(received.errors, "");
}

TEST_F(InstalledProgram, StillReadsItWhenTheWholePrefixMoves) {
    // From here on program() names a path that is gone, so this test calls runProgram with the
    // moved path instead of run().
    fs::rename(scratch / "prefix", scratch / "moved");
    ProgramResult sent =
        runProgram(scratch / "moved/bin/tallowave", {"-x", kPhrase, "-f", "w.txt"}, work());
    EXPECT_EQ(sent.status, 0);
    ProgramResult received =
        runProgram(scratch / "moved/bin/tallowave", {"-r", "-f", "w.txt"}, work());
    EXPECT_EQ(receivedText(received.output), "n" + kPhrase);
}

TEST_F(InstalledProgram, PrefersTheAlphabetOfTheWorkingFolder) {
    // Sending comes before the working alphabet is written, so the waveform carries real codes and
    // only the reception sees the heading.
    ProgramResult sent = run({"-x", kPhrase, "-f", "w.txt"});
    ASSERT_EQ(sent.status, 0);
    // A working alphabet whose heading alone shows that it was the one read: it binds no code.
    scratch.write("work/alphabet.txt", "heading\n");
    ProgramResult received = run({"-r", "-f", "w.txt"});
    EXPECT_EQ(receivedText(received.output), std::string(kPhrase.size() + 1, '\0'));
    EXPECT_THAT(received.errors, HasSubstr("tallowave: alphabet.txt ends at line 1"));
}

TEST_F(InstalledProgram, ReportsAMissingAlphabetWhenNeitherOpens) {
    fs::remove(scratch / "prefix/share/tallowave/alphabet.txt");
    ProgramResult sent = run({"-x", kPhrase, "-f", "w.txt"});
    EXPECT_EQ(sent.status, 1);
    EXPECT_THAT(sent.output,
                testing::EndsWith("Center frequency is: 1000\nCAN'T FIND ALPHABET.TXT!\n"));
}

// The same alphabet read by both runs, changed after the shipped one as each row says.
struct AlphabetCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    std::string alphabet;
    std::string received;  // text between the summary and the closing line
    std::string warnings;  // standard error of each run
};

// Replaces the text of one line, counted from 1, and keeps its newline. The line must exist in the
// shipped alphabet.
std::string withLine(int line, const std::string& code) {
    std::string text = shippedAlphabet();
    size_t start = 0;
    for (int n = 1; n < line; ++n) {
        start = text.find('\n', start) + 1;
    }
    return text.replace(start, text.find('\n', start) - start, code);
}

std::vector<AlphabetCase> alphabetCases() {
    const std::string w = "tallowave: alphabet.txt line 121: character 119 ('w') ";
    return {
        {"ShippedAlphabet", shippedAlphabet(), "n" + kPhrase, ""},
        {"TrailingBlankLine", shippedAlphabet() + "\n", "n" + kPhrase, ""},
        {"ManyLinesPastTheLastCharacter", shippedAlphabet() + "\n\n0\n1\n11\n", "n" + kPhrase, ""},
        {"CodeWithTwoZeros", withLine(121, "1001"), "nhello   orld",
         w + "cannot be received as sent: its code 1001 contains 00\n"},
        {"EmptyCodeLine", withLine(121, ""), "nhello  orld",
         w + "cannot be received as sent: its code is empty or 0\n"},
        {"DuplicateCode", withLine(121, "11"), "nhwllo world",
         "tallowave: alphabet.txt line 103: character 101 ('e') cannot be received as sent: its "
         "code 11 is also the code of character 119 ('w') on line 121\n"},
        {"MissingLines", shippedAlphabet().substr(0, shippedAlphabet().find("\n1101011\n") + 1),
         "nhello orld",
         "tallowave: alphabet.txt ends at line 120: characters 119 to 255 have no code and "
         "cannot be sent\n"},
    };
}

// GoogleTest finds this through the namespace of AlphabetCase, so the two must stay in the same
// one.
void PrintTo(const AlphabetCase& row, std::ostream* out) {
    *out << row.name;
}

class AlphabetThroughBothRuns : public testing::TestWithParam<AlphabetCase> {};

TEST_P(AlphabetThroughBothRuns, ReceivesWhatItCanAndWarnsOfTheRest) {
    const AlphabetCase& row = GetParam();
    TempDir dir;
    // An alphabet in the working folder is preferred to the installed one, so both runs read the
    // row's version.
    dir.write("alphabet.txt", row.alphabet);
    ProgramResult sent = runTallowave({"-x", kPhrase, "-f", "w.txt"}, dir.path());
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.output, "Simulating transmission of the phrase: \"" + kPhrase +
                               "\" into file: \"w.txt\"\nModulation mode is: BPSK\n"
                               "Center frequency is: 1000\n");
    ProgramResult received = runTallowave({"-r", "-f", "w.txt"}, dir.path());
    EXPECT_EQ(received.status, 0);
    EXPECT_EQ(receivedText(received.output), row.received);
    for (const ProgramResult* run : {&sent, &received}) {
        EXPECT_THAT(run->errors, testing::StartsWith(row.warnings));
        // StartsWith accepts anything when the row expects no warning, so this line is what
        // demands an empty standard error for such rows.
        EXPECT_EQ(row.warnings.empty(), run->errors.empty()) << run->errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, AlphabetThroughBothRuns, testing::ValuesIn(alphabetCases()),
                         [](const testing::TestParamInfo<AlphabetCase>& info) {
                             return info.param.name;
                         });

}  // namespace

// The receiver's text on a terminal: decoded control characters and escape sequences from an
// untrusted waveform must not reach the terminal as such, while any other output keeps every
// byte. Runs the real executable with its standard output on a pseudo-terminal.

#include <gtest/gtest.h>

#include <string>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

const std::string kSummary =
    "Simulating reception from file: \"wave.txt\"\nModulation mode is: BPSK\n"
    "Center frequency is: 1000\n";
const std::string kClosing = "\nReception complete\n";

// An escape sequence that would clear the screen, a bell, delete and another control; the
// control sequence introducer and the first and last of the other eight-bit controls; the first
// eight-bit character that is no control; then the four controls a terminal may act on safely.
const std::string kPhrase =
    std::string("a\x1b[2J\x07\x7f", 7) + "\x01\x9b\x80\x9f\xa0" + "\tb\bc\rd\n";

// The decoded text of the reception: what follows the summary and the leading character, up to
// the closing line.
std::string decodedText(const ProgramResult& result) {
    const std::string& output = result.output;
    if (result.status != 0 || !output.starts_with(kSummary) || !output.ends_with(kClosing) ||
        output.size() < kSummary.size() + 1 + kClosing.size()) {
        return "<unexpected output, status " + std::to_string(result.status) + ": " + output + ">";
    }
    return output.substr(kSummary.size() + 1,
                         output.size() - kSummary.size() - 1 - kClosing.size());
}

class TerminalOutput : public testing::Test {
  protected:
    void SetUp() override {
        dir.copyAlphabet();
        ASSERT_EQ(runTallowave({"-x", kPhrase, "-f", "wave.txt"}, dir.path()).status, 0);
    }

    ProgramResult receive(const RunOptions& options) const {
        return runTallowave({"-r", "-f", "wave.txt"}, dir.path(), options);
    }

    TempDir dir;
};

TEST_F(TerminalOutput, ShowsControlCharactersVisibly) {
    RunOptions terminal;
    terminal.onTerminal = true;
    ProgramResult result = receive(terminal);
    EXPECT_EQ(decodedText(result), "a^[[2J^G^?^A\\x9b\\x80\\x9f\xa0\tb\bc\rd\n");
    EXPECT_EQ(result.errors, "");
}

TEST_F(TerminalOutput, PassesEveryByteWhenNotATerminal) {
    ProgramResult result = receive({});
    EXPECT_EQ(decodedText(result), kPhrase);
    EXPECT_EQ(result.errors, "");
}

}  // namespace

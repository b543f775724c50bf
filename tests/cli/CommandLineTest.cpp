// The command line through the real executable: its whole standard output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

// Compared byte for byte with the program's output, so the wording, tabs and blank line must match
// what it prints.
const std::string usage =
    "usage:\n"
    "Tallowave -x[B,Q,QR] \"text to code\" -f FileToCreate -c nnnn\n"
    "\twhere nnnn is the center frequency\n"
    "or\n"
    "Tallowave -r[B,Q,QR] -f FileToRead -c nnnn\n"
    "\twhere B is BPSK, Q is QPSK, and QR is QPSK reverse\n"
    "\n"
    "This program writes and read waveforms as ASCII text with a sample\n"
    "on each line of the file. The sample must be an integer in the range\n"
    "of +/- 32000\n"
    "\n";

// What a transmission prints before it opens its file; a successful run prints nothing more, and
// the failure tests append their message to it.
std::string transmission(const std::string& phrase, const std::string& file,
                         const std::string& mode, int centre) {
    return "Simulating transmission of the phrase: \"" + phrase + "\" into file: \"" + file +
           "\"\nModulation mode is: " + mode + "\nCenter frequency is: " + std::to_string(centre) +
           "\n";
}

// Reception of a file that does not exist in the test's directory.
std::string reception(const std::string& file, const std::string& mode, int centre) {
    // A reception that cannot open its file still shows the parsed file name, mode and frequency,
    // so the option rows need no waveform. The closing line is printed even then, and the exit
    // status is 1.
    return "Simulating reception from file: \"" + file + "\"\nModulation mode is: " + mode +
           "\nCenter frequency is: " + std::to_string(centre) + "\nCan't open " + file +
           " for read\n\nReception complete\n";
}

struct CommandCase {
    // Serves as the test's name too, so it is limited to letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    std::string output;
    int status;
    const char* writtenFile;  // file the run must leave behind, or nullptr

    // Names the row in test listings.
    friend void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsExactlyAndExitsWithItsStatus) {
    TempDir dir;
    // Transmitting rows need an alphabet; having it in the folder keeps them independent of where
    // else the program looks.
    dir.copyAlphabet();
    ProgramResult result = runTallowave(GetParam().arguments, dir.path());
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.status, GetParam().status);
    // A null writtenFile means that no file is checked, not that none may appear. For the other
    // rows only the file's existence is tested, not its content.
    if (GetParam().writtenFile != nullptr) {
        EXPECT_TRUE(std::filesystem::exists(dir / GetParam().writtenFile));
    }
}

// The phrase the program sends when -x is the last argument.
const std::string defaultPhrase = "This is a test.";

// Without -x a run receives from PSK.TXT in BPSK at 1000 Hz. Options are taken from left to right,
// and one that needs a value takes the next argument even if it looks like an option: in {"-x",
// "-f", "out.txt"} the phrase is "-f" and out.txt is a stray word. The frequency wraps to 16 bits,
// so 40000 becomes 40000 - 65536 = -25536; " +800Hz" is read up to the letters as 800, and "abc"
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        CommandCase{"NoArguments", {}, usage, 0, nullptr},
        CommandCase{"NonOptionOnly", {"hello"}, reception("PSK.TXT", "BPSK", 1000), 1, nullptr},
        CommandCase{"EmptyArgumentSkipped", {""}, reception("PSK.TXT", "BPSK", 1000), 1, nullptr},
        CommandCase{"TransmitDefaults",
                    {"-x"},
                    transmission(defaultPhrase, "PSK.TXT", "BPSK", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{"TransmitQpsk",
                    {"-xQ", "hi", "-f", "out.txt", "-c", "1500"},
                    transmission("hi", "out.txt", "QPSK", 1500),
                    0,
                    "out.txt"},
        CommandCase{"PhraseTakesWhateverFollows",
                    {"-x", "-f", "out.txt"},
                    transmission("-f", "PSK.TXT", "BPSK", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{
            "BDoesNotResetTheMode", {"-rQ", "-rB"}, reception("PSK.TXT", "QPSK", 1000), 1, nullptr},
        CommandCase{"ReceiveOptionTakesThePhraseOnceTransmitting",
                    {"-x", "one", "-r", "two"},
                    transmission("two", "PSK.TXT", "BPSK", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{"TransmitAfterReceive",
                    {"-r", "-x"},
                    transmission(defaultPhrase, "PSK.TXT", "BPSK", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{
            "FrequencyWraps", {"-c", "40000"}, reception("PSK.TXT", "BPSK", -25536), 1, nullptr},
        CommandCase{"MissingFrequency",
                    {"-c"},
                    "No center frequency provided\n" + reception("PSK.TXT", "BPSK", 1000),
                    1,
                    nullptr},
        CommandCase{"MissingFileName",
                    {"-f"},
                    "No file name provided\n" + reception("PSK.TXT", "BPSK", 1000),
                    1,
                    nullptr},
        CommandCase{"BadModeLetterStillTakesPhrase",
                    {"-xZ", "hello"},
                    "Bad argument: \"-xZ\"\n" + transmission("hello", "PSK.TXT", "BPSK", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{"BadFourthLetter",
                    {"-rQX"},
                    "Bad argument: -rQX\n" + reception("PSK.TXT", "BPSK", 1000),
                    1,
                    nullptr},
        CommandCase{"LaterLettersIgnored",
                    {"-xQRZ", "hi"},
                    transmission("hi", "PSK.TXT", "QPSK(reverse)", 1000),
                    0,
                    "PSK.TXT"},
        CommandCase{
            "OptionLetterAlone", {"-cfoo", "1200"}, reception("PSK.TXT", "BPSK", 1200), 1, nullptr},
        CommandCase{
            "UnknownOption",
            {"-z", "-"},
            "Bad argument: \"-z\"\nBad argument: \"-\"\n" + reception("PSK.TXT", "BPSK", 1000),
            1,
            nullptr},
        CommandCase{"UpperCase",
                    {"-XqR", "hi", "-F", "UP.TXT", "-C", " +800Hz"},
                    transmission("hi", "UP.TXT", "QPSK(reverse)", 800),
                    0,
                    "UP.TXT"},
        CommandCase{"UpperCaseReceive",
                    {"-RQ", "-F", "in.txt"},
                    reception("in.txt", "QPSK", 1000),
                    1,
                    nullptr},
        CommandCase{"ValueIsNotScanned",
                    {"-f", "-c", "-c", "abc"},
                    reception("-c", "BPSK", 0),
                    1,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineFailures, UnwritableFileIsReportedAndAlphabetNotRead) {
    TempDir dir;
    ProgramResult result = runTallowave({"-x", "hi", "-f", "missing/dir/out.txt"}, dir.path());
    // The open failure has to be the last thing printed, with no complaint about the alphabet
    // after it.
    EXPECT_EQ(result.output, transmission("hi", "missing/dir/out.txt", "BPSK", 1000) +
                                 "Failed to open: missing/dir/out.txt\n");
    EXPECT_EQ(result.status, 1);
}

TEST(CommandLineFailures, FullDiskIsReportedOnceAfterTheRun) {
    TempDir dir;
    dir.copyAlphabet();
    // On Linux /dev/full opens normally but refuses each write for lack of space, so the failure
    // can only show once data is written out. The exact comparison also catches a message printed
    // twice.
    ProgramResult result = runTallowave({"-x", "hi", "-f", "/dev/full"}, dir.path());
    EXPECT_EQ(result.output,
              transmission("hi", "/dev/full", "BPSK", 1000) + "Failed to write: /dev/full\n");
    EXPECT_EQ(result.status, 1);
}

TEST(CommandLineFailures, MissingAlphabetWritesNoFile) {
    TempDir dir;
    RunOptions alone;
    // Otherwise the program would fall back on the alphabet of the build tree and the transmission
    // would succeed.
    alone.withoutInstalledAlphabet = true;
    ProgramResult result = runTallowave({"-x", "ab"}, dir.path(), alone);
    EXPECT_EQ(result.output,
              transmission("ab", "PSK.TXT", "BPSK", 1000) + "CAN'T FIND ALPHABET.TXT!\n");
    EXPECT_EQ(result.status, 1);
    // An empty listing rules out a PSK.TXT as well as a temporary file left beside it.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{});
}

// The program of the build tree finds the alphabet beside its folder from anywhere.
TEST(CommandLineFailures, BuildTreeProgramRunsFromAnEmptyFolder) {
    TempDir dir;
    // No alphabet is copied here. The run leaves its waveform in the default PSK.TXT, which the
    // reception below reads by default, so going on makes no sense unless this one succeeds.
    ASSERT_EQ(runTallowave({"-x", "ab"}, dir.path()).status, 0);
    ProgramResult received = runTallowave({"-r"}, dir.path());
    EXPECT_EQ(received.status, 0);
    // The newline in front ties the text to the end of the summary, so a message about a missing
    // alphabet in between would fail the search. The n ahead of "ab" is the extra character
    // decoded from the start of the signal.
    EXPECT_NE(received.output.find("\nnab\nReception complete\n"), std::string::npos)
        << received.output;
    EXPECT_EQ(received.errors, "");
}

TEST(CommandLineFailures, EmptyWaveformFilePrintsOnlyTheClosingLine) {
    TempDir dir;
    dir.copyAlphabet();
    dir.write("empty.txt", "");
    // The file opens, so unlike a missing one it brings no error line and the status is 0. The
    // blank line in the expected output is the newline that begins the closing line.
    ProgramResult result = runTallowave({"-rQ", "-f", "empty.txt"}, dir.path());
    EXPECT_EQ(result.output,
              "Simulating reception from file: \"empty.txt\"\nModulation mode is: QPSK\n"
              "Center frequency is: 1000\n\nReception complete\n");
    EXPECT_EQ(result.status, 0);
}

}  // namespace

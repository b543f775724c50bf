// Every companion program, run as a program, on what can go wrong with its output: a write that
// fails (a file-size limit, a full device, a closed pipe), a terminal where binary data would go,
// a signal while it waits for input, an input that fails, and an input that is its own output.
// A file is replaced only once complete, so the old one stays as it was, with nothing beside it.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// These paths are used from inside a scratch directory, so they have to be absolute. Some tests
// paste them unquoted into a shell command, so they must hold no spaces or shell characters.
const std::string wavTool = TALLOWAVE_WAV_EXECUTABLE;
const std::string channelTool = TALLOWAVE_CHANNEL_EXECUTABLE;
const std::string scopeTool = TALLOWAVE_SCOPE_EXECUTABLE;
const std::string sweepTool = TALLOWAVE_SWEEP_EXECUTABLE;

// A short sweep, whose figures (15 rows) still outgrow the file-size limit below.
const std::vector<std::string> sweepSettings = {"--snr-from", "-2", "--snr-to",  "2", "--step", "1",
                                                "--trials",   "1",  "--threads", "2"};

// Puts the shared settings in front of the case's own options: {"--csv", "out.csv"} becomes
// "--snr-from -2 ... --threads 2 --csv out.csv". The parameter is a copy, so the insertion leaves
// sweepSettings as it is.
std::vector<std::string> sweepWith(std::vector<std::string> options) {
    options.insert(options.begin(), sweepSettings.begin(), sweepSettings.end());
    return options;
}

// One row drives the same program twice, once into a file and once to standard output, and
// streamStart is checked on both results. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct ProgramCase {
    std::string name;
    std::string program;
    std::vector<std::string> toFile;    // arguments that write the file "out" + extension
    std::string extension;              // of the output file
    std::vector<std::string> toStream;  // arguments that write the same to standard output
    std::string streamStart;            // what that output starts with
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProgramCase.
void PrintTo(const ProgramCase& programCase, std::ostream* out) {
    *out << programCase.name;
}

// The expected starts follow from the first sample that SetUp writes, -8192. from-audio gives it
// back unchanged, and a gain of -6 dB multiplies it by 10^(-6/20), about 0.5012, which gives
// -4105.7, rounded to -4106. SweepPlot writes figures.csv as well as its picture, which the tests
// below have to allow for.
std::vector<ProgramCase> programCases() {
    return {
        {"WavToAudio",
         wavTool,
         {"to-audio", "in.txt", "out.wav"},
         ".wav",
         {"to-audio", "in.txt", "-"},
         "RIFF"},
        {"WavFromAudio",
         wavTool,
         {"from-audio", "in.wav", "out.txt"},
         ".txt",
         {"from-audio", "in.wav", "-"},
         "-8192\n"},
        {"Channel",
         channelTool,
         {"in.txt", "out.txt", "--gain", "-6"},
         ".txt",
         {"in.txt", "-", "--gain", "-6"},
         "-4106\n"},
        {"Scope", scopeTool, {"in.txt", "-o", "out.png"}, ".png", {"in.txt", "-o", "-"}, "\x89PNG"},
        {"SweepCsv", sweepTool, sweepWith({"--csv", "out.csv"}), ".csv", sweepWith({"--csv", "-"}),
         "mode,snr_db"},
        {"SweepPlot", sweepTool, sweepWith({"--csv", "figures.csv", "--plot", "out.png"}), ".png",
         sweepWith({"--csv", "figures.csv", "--plot", "-"}), "\x89PNG"},
    };
}

// The file name of a program, which starts each of its messages.
std::string nameOf(const std::string& program) {
    return fs::path(program).filename().string();
}

// Exactly one line on standard error, from the program, containing `words`.
void expectOneMessage(const ProgramResult& result, const std::string& program,
                      const std::string& words) {
    // Counting line ends catches a second message as well as a missing one, and a message without
    // its final newline.
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_TRUE(result.errors.starts_with(nameOf(program) + ": ")) << result.errors;
    EXPECT_NE(result.errors.find(words), std::string::npos) << result.errors;
}

// Gives each test a directory with inputs for all the programs and an old output file already in
// place. A test runs its program there, then checks that the old file was either kept or replaced,
// and compares the directory's entries with the list taken before the run.
class ProgramOutput : public testing::TestWithParam<ProgramCase> {
  protected:
    void SetUp() override {
        fs::copy_file(TALLOWAVE_SOURCE_DIR "/alphabet.txt", dir.path("alphabet.txt"));
        std::vector<int16_t> samples;
        // Since 7919 is odd, the first 16384 samples are all different and cover -8192 to 8191.
        // Sample 0 is -8192, which the expected starts in programCases rely on. The product stays
        // below 238 million, well within an int.
        for (int n = 0; n < 30000; ++n) {
            samples.push_back(static_cast<int16_t>((n * 7919) % 16384 - 8192));
        }
        dir.writeSamples("in.txt", samples);
        ASSERT_EQ(dir.run(wavTool + " to-audio in.txt in.wav").status, 0);
        output = "out" + GetParam().extension;
        dir.writeText(output, "old\n");
        // Mode 0640 differs from the 0600 of a file made by mkstemp and from the usual 0644, so a
        // replacement that doesn't carry over the old permissions shows up.
        fs::permissions(dir.path(output),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // Has to come last: the list must include the old output and the two files that dir.run
        // leaves behind.
        before = entriesOf(root());
    }

    fs::path root() const { return dir.path("."); }

    ProgramResult run(const std::vector<std::string>& arguments,
                      const RunOptions& options = {}) const {
        return runProgram(GetParam().program, arguments, root(), options);
    }

    // The text shows that the old file wasn't touched, and the list of entries shows that no
    // temporary or second output file was left beside it.
    void expectOldOutputAlone() const {
        EXPECT_EQ(dir.readText(output), "old\n");
        EXPECT_EQ(entriesOf(root()), before);
    }

    ScratchDirectory dir;
    std::string output;               // the output file's name
    std::vector<std::string> before;  // the directory's entries before the run
};

// The failing run comes first, while the old file is still there to be kept; the second run then
// replaces it. Going over a file-size limit also raises SIGXFSZ, whose default action ends a
// program without a message, so status 1 with one message means the failed write itself was
// reported.
TEST_P(ProgramOutput, ReplacesTheOldFileOnlyWhenComplete) {
    RunOptions limited;
    limited.fileSizeLimit = 256;  // room for a message, not for the output
    ProgramResult failed = run(GetParam().toFile, limited);
    EXPECT_EQ(failed.status, 1);
    expectOneMessage(failed, GetParam().program, "File too large");
    // For SweepPlot this also demands that no figures.csv remains from the failed run.
    expectOldOutputAlone();

    ProgramResult written = run(GetParam().toFile);
    EXPECT_EQ(written.status, 0) << written.errors;
    EXPECT_TRUE(dir.readText(output).starts_with(GetParam().streamStart));
    EXPECT_EQ(fs::status(dir.path(output)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> after = entriesOf(root());
    // Only SweepPlot leaves figures.csv on success. In the other cases nothing is removed and the
    // lists must match as they are.
    after.erase(std::remove(after.begin(), after.end(), "figures.csv"), after.end());
    EXPECT_EQ(after, before);
}

TEST_P(ProgramOutput, WritesStandardOutputAndReportsItsFailure) {
    ProgramResult piped = run(GetParam().toStream);
    EXPECT_EQ(piped.status, 0) << piped.errors;
    EXPECT_TRUE(piped.output.starts_with(GetParam().streamStart)) << piped.output.substr(0, 20);

    // The successful SweepPlot run above has written figures.csv. It must go before the failing
    // run, or expectOldOutputAlone would count it as left over. Where the file doesn't exist,
    // fs::remove does nothing.
    fs::remove(dir.path("figures.csv"));
    RunOptions full;
    // Every write to /dev/full fails with ENOSPC, as on a full disk, though opening it succeeds.
    full.standardOutput = "/dev/full";
    ProgramResult failed = run(GetParam().toStream, full);
    EXPECT_EQ(failed.status, 1);
    expectOneMessage(failed, GetParam().program, "No space left on device");
    expectOldOutputAlone();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOutput, testing::ValuesIn(programCases()),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             return info.param.name;
                         });

// The programs that read an input file, with their arguments reading the FIFO in.fifo instead.
std::vector<ProgramCase> casesReadingAFifo() {
    std::vector<ProgramCase> rows;
    // The row is a copy, so its arguments can be changed in place.
    for (ProgramCase row : programCases()) {
        std::vector<std::string>& arguments = row.toFile;
        const std::vector<std::string> before = arguments;
        std::replace(arguments.begin(), arguments.end(), std::string("in.txt"),
                     std::string("in.fifo"));
        std::replace(arguments.begin(), arguments.end(), std::string("in.wav"),
                     std::string("in.fifo"));
        // Only whole arguments equal to in.txt or in.wav were replaced. The two sweep cases name
        // neither, so they drop out and four rows remain.
        if (arguments != before) {
            rows.push_back(row);
        }
    }
    return rows;
}

// A suite of its own, so that it can have its own list of cases; the set-up and the checks are
// inherited.
class ProgramReadingOutput : public ProgramOutput {};

// Every signal that ends a program, while it waits for input, leaves the old output alone.
TEST_P(ProgramReadingOutput, LeavesTheOldFileWhenInterruptedWhileReading) {
    const std::vector<std::string>& arguments = GetParam().toFile;
    ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
    // Taken again because the FIFO is a new entry since SetUp.
    before = entriesOf(root());
    // The FIFO and the old output serve all the signals in turn, which works because each run must
    // leave both as they were.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                       SIGXFSZ, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(signal);
        RunOptions interrupted;
        interrupted.whileRunning = [signal](pid_t program, const fs::path& directory) {
            using namespace std::chrono;
            const auto deadline = steady_clock::now() + seconds(10);
            int fifo = -1;
            // A non-blocking open for writing fails until the program has opened the FIFO for
            // reading, so this also waits for the program to get that far. A blocking open would
            // hang for good if the program ended early. After ten seconds fifo is still -1, the
            // write fails, the next wait is skipped and the signal is sent anyway.
            while ((fifo = open((directory / "in.fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
                   steady_clock::now() < deadline) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            const std::string samples = "100\n-100\n";
            // Clears O_NONBLOCK, which was needed only for the open.
            fcntl(fifo, F_SETFL, 0);
            ssize_t written = write(fifo, samples.data(), samples.size());
            // Waits until the program has taken the samples and waits for more.
            int unread = 1;
            // FIONREAD gives the number of bytes still in the FIFO. Starting unread at 1 and
            // treating a failed ioctl as unread data keeps the loop going until the count is
            // really 0 or the deadline passes.
            while (written > 0 && steady_clock::now() < deadline &&
                   (ioctl(fifo, FIONREAD, &unread) != 0 || unread > 0)) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            // An empty FIFO shows only that the samples were taken. The pause gives the program
            // time to reach its next read.
            std::this_thread::sleep_for(milliseconds(20));
            // The signal must go before the close: closing the last writer is an end of file, on
            // which the program could finish and replace the old output.
            kill(program, signal);
            close(fifo);
        };
        ProgramResult result = run(arguments, interrupted);
        // The shell's convention for a program ended by a signal: SIGTERM, 15, has to give 143.
        EXPECT_EQ(result.status, 128 + signal);
        EXPECT_EQ(result.errors, "");
        expectOldOutputAlone();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramReadingOutput, testing::ValuesIn(casesReadingAFifo()),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             return info.param.name;
                         });

// A name of an open descriptor is written through it: `>>` appends after what was there.
TEST(ProgramOutputs, WriteANamedDescriptorWhereItStands) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", std::vector<int16_t>(5000, 100));
    ASSERT_EQ(dir.run(wavTool + " to-audio in.txt in.wav").status, 0);
    // The first two commands reach the log through standard output and the third through
    // descriptor 7. With no options the channel passes samples through unchanged, so in all three
    // the log must be "head" followed by the text of in.txt. Replacing the file or writing from
    // its start would lose the head.
    const std::string commands[] = {
        channelTool + " in.txt /dev/stdout >> log.txt",
        channelTool + " in.txt /proc/self/fd/1 >> log.txt",
        wavTool + " from-audio in.wav /dev/fd/7 7>> log.txt",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        dir.writeText("log.txt", "head\n");
        ScratchDirectory::Result result = dir.run(command);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(dir.readText("log.txt"), "head\n" + dir.readText("in.txt"));
    }
}

// An output that is an input under another name is refused, and the input stays whole; under its
// own name it is updated in place (UpdateAFileInPlace below).
TEST(ProgramOutputs, RefuseToWriteIntoTheirInputThroughADescriptor) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", std::vector<int16_t>(5000, 100));
    ASSERT_EQ(dir.run(wavTool + " to-audio in.txt in.wav").status, 0);
    const std::string original = dir.readText("in.txt");
    // Descriptor 7 is read-only in the first row, so the write is refused by the system. In the
    // others it is writable, and the program has to notice that it leads to its input. The
    // redirections are `<>` and `>>` because `>` would make the shell empty in.txt before the
    // program starts.
    const ScratchDirectory::Failure failures[] = {
        {"in.txt /proc/self/fd/7 7< in.txt", "cannot create /proc/self/fd/7: Bad file descriptor"},
        {"in.txt /dev/fd/7 7<> in.txt", "will not write /dev/fd/7: it is also an input"},
        {"in.txt - >> in.txt", "will not write standard output: it is also an input"},
        {"- /dev/stdout < in.txt >> in.txt", "will not write /dev/stdout: it is also an input"},
    };
    for (const ScratchDirectory::Failure& failure : failures) {
        SCOPED_TRACE(failure.arguments);
        ScratchDirectory::Result result = dir.run(channelTool + " " + failure.arguments);
        EXPECT_EQ(result.status, 1);
        // The whole text is compared. Only the messages ending in "input" carry the hint about
        // updating in place.
        EXPECT_EQ(result.errors, "tallowave-channel: " + std::string(failure.message) +
                                     (std::string(failure.message).ends_with("input")
                                          ? " (name the input's file as the output to update it "
                                            "in place)\n"
                                          : "\n"));
        EXPECT_EQ(dir.readText("in.txt"), original);
    }
    ScratchDirectory::Result audio = dir.run(wavTool + " from-audio in.wav /dev/fd/7 7<> in.wav");
    EXPECT_EQ(audio.status, 1);
    EXPECT_NE(audio.errors.find("it is also an input"), std::string::npos) << audio.errors;
}

TEST(ProgramOutputs, EndAtAClosedPipeWithOneMessage) {
    ScratchDirectory dir;
    // As text this is 100000 lines of 5 bytes, 500000 in all, against the 65536 that a Linux pipe
    // holds by default. The writer is therefore still busy when the reader goes away.
    dir.writeSamples("in.txt", std::vector<int16_t>(100000, 1000));
    ASSERT_EQ(dir.run(wavTool + " to-audio in.txt in.wav").status, 0);
    struct PipeCase {
        std::string program;
        std::vector<std::string> arguments;  // output well beyond what a pipe holds
    };
    const PipeCase cases[] = {{wavTool, {"to-audio", "in.txt", "-"}},
                              {wavTool, {"from-audio", "in.wav", "-"}},
                              {channelTool, {"in.txt", "-"}},
                              {channelTool, {"--help"}}};
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        RunOptions closing;
        closing.outputRead = 10;
        ProgramResult result = runProgram(c.program, c.arguments, dir.path("."), closing);
        if (c.arguments.front() == "--help") {
            // The help text fits in the pipe before it closes: nothing fails.
            EXPECT_EQ(result.status, 0) << result.errors;
            continue;
        }
        // SIGPIPE would by default end the program silently, for a status of 141; status 1 with a
        // message means the write error was reported instead.
        EXPECT_EQ(result.status, 1);
        expectOneMessage(result, c.program, "Broken pipe");
    }
}

TEST(ProgramOutputs, RefuseBinaryDataForATerminal) {
    ScratchDirectory dir;
    fs::copy_file(TALLOWAVE_SOURCE_DIR "/alphabet.txt", dir.path("alphabet.txt"));
    dir.writeSamples("in.txt", std::vector<int16_t>(1000, 1000));
    struct TerminalCase {
        std::string program;
        std::vector<std::string> arguments;
    };
    // Only the outputs in binary are listed, a picture or audio.
    const TerminalCase cases[] = {{scopeTool, {"in.txt", "-o", "-"}},
                                  {wavTool, {"to-audio", "in.txt", "-"}},
                                  {sweepTool, sweepWith({"--csv", "f.csv", "--plot", "-"})}};
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(nameOf(c.program));
        RunOptions terminal;
        terminal.onTerminal = true;
        ProgramResult result = runProgram(c.program, c.arguments, dir.path("."), terminal);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "");
        expectOneMessage(result, c.program, "standard output is a terminal");
    }
    // The sweep was given a valid name for its figures, but the refusal of its plot must leave no
    // figures behind either.
    EXPECT_FALSE(fs::exists(dir.path("f.csv")));
}

TEST(ProgramOutputs, SweepRefusesOutputsThatCannotWork) {
    ScratchDirectory dir;
    fs::copy_file(TALLOWAVE_SOURCE_DIR "/alphabet.txt", dir.path("alphabet.txt"));
    fs::create_symlink("alphabet.txt", dir.path("link.txt"));
    // One SNR and one trial keep a run short should a refusal fail to come.
    const std::string sweep = sweepTool + " --trials 1 --snr-from 0 --snr-to 0 ";
    // Two outputs can't share standard output, so the figures need a file when the plot goes
    // there. The last two rows reach the alphabet file by another spelling and through a symbolic
    // link, so comparing names alone wouldn't catch them.
    dir.expectFailures(sweep, {
                                  {"--plot -", "--csv must name a file"},
                                  {"--plot - --csv -", "--csv must name a file"},
                                  {"--csv ./alphabet.txt", "alphabet file ./alphabet.txt"},
                                  {"--csv f.csv --plot link.txt", "alphabet file link.txt"},
                              });
    EXPECT_EQ(dir.readText("alphabet.txt"), readFile(TALLOWAVE_SOURCE_DIR "/alphabet.txt"));
    EXPECT_FALSE(fs::exists(dir.path("f.csv")));
}

TEST(ProgramOutputs, LeaveNoFileWhenTheInputFails) {
    ScratchDirectory dir;
    fs::create_directory(dir.path("folder"));
    // On Linux a directory can be opened for reading and only the read fails, so the error may
    // come after a program has begun its output.
    const std::string commands[] = {wavTool + " to-audio folder out.wav",
                                    channelTool + " folder out.txt",
                                    scopeTool + " folder -o out.png"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        ScratchDirectory::Result result = dir.run(command);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find("Is a directory"), std::string::npos) << result.errors;
        // The two dot files are where dir.run keeps the command's output and errors; nothing else
        // may join the folder.
        EXPECT_EQ(entriesOf(dir.path(".")),
                  (std::vector<std::string>{".command-errors", ".command-output", "folder"}));
    }
}

TEST(ProgramOutputs, UpdateAFileInPlace) {
    ScratchDirectory dir;
    std::vector<int16_t> samples;
    for (int n = 0; n < 20000; ++n) {
        samples.push_back(static_cast<int16_t>((n * 7919) % 16384 - 8192));
    }
    dir.writeSamples("in.txt", samples);
    ASSERT_EQ(dir.run(wavTool + " to-audio in.txt in.wav").status, 0);
    struct InPlaceCase {
        std::string separately;  // the program writing to other.txt
        std::string inPlace;     // the same run writing over its input
    };
    // Each first command makes a new x.txt, as the case before has overwritten it, and must run
    // before the in-place one uses it up. The fixed seed makes the noise the same in both runs. In
    // the last case x.txt holds audio at first and text afterwards.
    const InPlaceCase cases[] = {
        {"cp in.txt x.txt && " + channelTool + " x.txt other.txt --gain -6",
         channelTool + " x.txt x.txt --gain -6"},
        {"cp in.txt x.txt && " + channelTool + " x.txt other.txt --snr 10 --seed 4",
         channelTool + " x.txt x.txt --snr 10 --seed 4"},
        {"cp in.wav x.txt && " + wavTool + " from-audio x.txt other.txt",
         wavTool + " from-audio x.txt x.txt"},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.inPlace);
        ASSERT_EQ(dir.run(c.separately).status, 0);
        ScratchDirectory::Result result = dir.run(c.inPlace);
        EXPECT_EQ(result.status, 0) << result.errors;
        // More than 5 bytes for each of the 20000 samples, so two empty or cut-off files can't
        // pass as equal.
        EXPECT_GT(dir.readText("other.txt").size(), 100000u);
        EXPECT_EQ(dir.readText("x.txt"), dir.readText("other.txt"));
    }
}

}  // namespace

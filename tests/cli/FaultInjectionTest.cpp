// Faults around the real executable: waveform files that cannot be written or read, odd input,
// a missing or broken alphabet file, an output that fails and signals that end a run. Each run
// happens in a fresh directory and must print its documented messages on standard output, end
// with the documented exit status, write nothing else on standard error (where a sanitizer or
// a crash would report), never claim a half-done job as a success and leave an old output file
// as it was, with no partial or temporary file beside it, when it cannot finish.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::EndsWith;
using testing::Eq;
using testing::StartsWith;

// At 43 characters, this sets the lengths expected of receptions below. It is sent with the
// default mode and frequency, which the summaries repeat.
const std::string kPhrase = "The quick brown fox jumps over the lazy dog";
const std::string kAlphabetMissing = "CAN'T FIND ALPHABET.TXT!\n";
// The leading newline ends the line of received text, so it is printed even when nothing was
// received.
const std::string kReceptionEnd = "\nReception complete\n";
constexpr size_t kFrameSymbols = 13;  // steady carrier, idle before and after, fade-out
// Multiplied by the frame symbols this gives 13 * 352 = 4576 samples, the least a complete
// waveform can have.
constexpr size_t kShortestSymbol = 352;

std::string transmitSummary(const std::string& file) {
    return "Simulating transmission of the phrase: \"" + kPhrase + "\" into file: \"" + file +
           "\"\nModulation mode is: BPSK\nCenter frequency is: 1000\n";
}

std::string receiveSummary(const std::string& file) {
    return "Simulating reception from file: \"" + file +
           "\"\nModulation mode is: BPSK\nCenter frequency is: 1000\n";
}

std::vector<std::string> transmitTo(const std::string& file) {
    return {"-x", kPhrase, "-f", file};
}

std::vector<std::string> receiveFrom(const std::string& file) {
    return {"-r", "-f", file};
}

// The temporary stream is destroyed at the end of the statement, so the content is flushed and the
// file closed before the next step, such as starting the program. An existing file is overwritten.
void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// Opens the FIFO for writing once a reader has opened it, in blocking mode; -1 if no reader
// comes within ten seconds.
int openFifoForWriting(const fs::path& fifo) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(10);
    int descriptor = -1;
    // A non-blocking open for writing fails with ENXIO as long as nobody reads the FIFO, so the
    // loop retries on that error alone. A blocking open would hang the test if the program never
    // opened its end.
    while ((descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    if (descriptor >= 0) {
        // Back in blocking mode a write waits while the FIFO is full; otherwise it would fail with
        // EAGAIN and writeAll would stop early.
        fcntl(descriptor, F_SETFL, 0);
    }
    return descriptor;
}

// Writes all of `content`, or as much as the reader takes; returns the bytes written.
size_t writeAll(int descriptor, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        // One write may take only part of the data, so each round continues after the bytes
        // already accepted.
        ssize_t written = write(descriptor, content.data() + done, content.size() - done);
        // An error, such as EPIPE once the reader has gone, ends the loop; callers recognise it by
        // a result smaller than the content.
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

// Writes `content` into the FIFO once a reader has opened it, then closes it.
void feedFifo(const fs::path& fifo, const std::string& content) {
    // Closing the descriptor is what gives the reader its end of file. If no reader came there is
    // nothing to write or close.
    int descriptor = openFifoForWriting(fifo);
    if (descriptor >= 0) {
        writeAll(descriptor, content);
        close(descriptor);
    }
}

// What a run may find in its directory, besides the alphabet file; the returned thread (if any)
// serves the run while it lasts.
using Preparation = std::function<std::jthread(const fs::path& directory)>;

// A preparation that only sets files up.
Preparation settingUp(std::function<void(const fs::path& directory)> step) {
    // The step is captured by value because the returned function is called long after settingUp
    // has returned.
    return [step](const fs::path& directory) {
        step(directory);
        // An empty thread is not joinable, so destroying it at the end of the run waits for
        // nothing.
        return std::jthread();
    };
}

Preparation nothingToPrepare() {
    return settingUp([](const fs::path&) {});
}

// A complete waveform of the phrase in `file`, made by the executable itself.
void transmitInto(const fs::path& directory, const std::string& file) {
    // Needs a readable alphabet in the directory or the installed one, so preparations call this
    // before they remove or spoil alphabet.txt.
    EXPECT_EQ(runTallowave(transmitTo(file), directory).status, 0);
}

void expectWholeWaveform(const fs::path& file) {
    const std::string waveform = readFile(file);
    // Stops here on an empty file, because back() on an empty string is undefined. Only this
    // helper returns; the calling check goes on.
    ASSERT_FALSE(waveform.empty()) << file;
    EXPECT_EQ(waveform.back(), '\n');
    // One sample stands on each line, so counting newlines counts samples; a waveform cut off
    // early falls below the 4576 of the frame alone.
    EXPECT_GE(static_cast<size_t>(std::count(waveform.begin(), waveform.end(), '\n')),
              kFrameSymbols * kShortestSymbol);
}

// With no codes every received character is index 0: one NUL byte per character sent, plus the
// one from the start of the signal.
std::string codelessReception() {
    // For the 43 characters of the phrase this is 44 NUL bytes. The size is given explicitly
    // because a literal would end at its first NUL.
    return std::string(kPhrase.size() + 1, '\0');
}

void expectOldOutputAlone(const fs::path& directory) {
    // The three bytes "12\n" were put there before the run, so any attempt to write in place would
    // show, and the listing shows any temporary file.
    EXPECT_EQ(readFile(directory / "out.txt"), "12\n");
    EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{"alphabet.txt", "out.txt"}));
}

void expectAlphabetUntouched(const fs::path& directory) {
    EXPECT_EQ(readFile(directory / "alphabet.txt"),
              readFile(fs::path(TALLOWAVE_SOURCE_DIR) / "alphabet.txt"));
}

// A transmission without its alphabet writes nothing: a waveform of empty symbols would look
// whole.
void expectNoWaveform(const fs::path& directory) {
    EXPECT_FALSE(fs::exists(directory / "out.txt"));
    for (const std::string& entry : entriesOf(directory)) {
        // The program writes to a temporary file named after the output, with a dot in front and a
        // suffix behind, so a leftover is recognised by this beginning.
        EXPECT_FALSE(entry.starts_with(".out.txt.")) << entry;
    }
}

// Removing alphabet.txt from the directory is not enough to make the alphabet missing, since the
// program would then use the one of the build tree.
RunOptions withoutInstalledAlphabet() {
    RunOptions options;
    options.withoutInstalledAlphabet = true;
    return options;
}

// With the signal left off, the write that crosses the limit is expected to fail with an error,
// which the program can report itself.
RunOptions fileSizeLimit(rlim_t bytes) {
    RunOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

// Here crossing the limit delivers SIGXFSZ, so the run ends by signal instead of reporting a
// failed write.
RunOptions fileSizeLimitSignalled(rlim_t bytes) {
    RunOptions options = fileSizeLimit(bytes);
    options.fileSizeSignal = true;
    return options;
}

// The program's standard output goes to this file, so the captured output is empty and the rows
// that use this expect Eq("") there.
RunOptions outputTo(const std::string& file) {
    RunOptions options;
    options.standardOutput = file;
    return options;
}

RunOptions appendedTo(const std::string& file) {
    RunOptions options = outputTo(file);
    options.appendStandardOutput = true;
    return options;
}

// The shipped alphabet followed by lines enough for the line counter to pass 2^21: once it
// wrapped at 65536 and the later lines took the places of the first characters.
std::string alphabetOfManyLines() {
    // The extra lines come to 2097152 of two bytes each, about 4 MB. None of them may change a
    // character's code, so a reception with this alphabet must still give the phrase.
    std::string alphabet = readFile(fs::path(TALLOWAVE_SOURCE_DIR) / "alphabet.txt");
    for (int line = 0; line < (1 << 21); ++line) {
        alphabet += "0\n";
    }
    return alphabet;
}

// Reads that many bytes of the program's output and no more, which makes its later writes fail.
RunOptions outputReadUpTo(size_t bytes) {
    RunOptions options;
    options.outputRead = bytes;
    return options;
}

// A phrase whose waveform takes far longer to write than a signal takes to arrive (hundreds of
// megabytes; the run is interrupted within the first few).
std::vector<std::string> transmitLongPhraseTo(const std::string& file) {
    std::string phrase;
    // The phrase and its space are 44 characters, so 1364 copies give 60016. It travels as one
    // argument, and Linux limits a single argument to 128 KiB with 4 KiB pages, so it cannot be
    // made arbitrarily long.
    while (phrase.size() < 60000) {
        phrase += kPhrase + ' ';
    }
    return {"-x", phrase, "-f", file};
}

// Sends `signal` once the transmission has written into its temporary file.
RunOptions interruptWhileWriting(int signal) {
    RunOptions options;
    // The signal number is captured by value because this function has returned by the time the
    // run calls the lambda.
    options.whileRunning = [signal](pid_t program, const fs::path& directory) {
        using namespace std::chrono;
        // If no temporary file fills in time, no signal is sent; the run then ends by itself and
        // fails the row through its exit status.
        const auto deadline = steady_clock::now() + seconds(10);
        while (steady_clock::now() < deadline) {
            for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
                std::error_code ignored;
                // Waiting for a size above zero means that the signal arrives during the writing,
                // not between creating the file and filling it.
                if (entry.path().filename().string().starts_with(".out.txt.") &&
                    fs::file_size(entry.path(), ignored) > 0) {
                    kill(program, signal);
                    return;
                }
            }
            std::this_thread::sleep_for(microseconds(200));
        }
    };
    return options;
}

// True once the program has taken every byte out of the FIFO written through `descriptor` and
// waits for more.
bool waitsOnEmptyFifo(pid_t program, int descriptor) {
    int unread = -1;
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string pid, name, state;
    // The line begins with the process id, the name in parentheses and the state letter. Splitting
    // at blanks works because the program's name contains none.
    stat >> pid >> name >> state;
    // Both conditions are needed: an empty FIFO alone may mean that the program is still decoding
    // what it took, and a sleeping program, state S, may be waiting for something else.
    return ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0 && state == "S";
}

// Feeds the waveform in `whole.txt`, then lines of silence enough to push it through the
// reader's blocks, into `in.fifo`, keeps the FIFO open and sends `signal` once the receiver
// waits for more.
RunOptions interruptWhileReading(int signal) {
    RunOptions options;
    options.whileRunning = [signal](pid_t program, const fs::path& directory) {
        using namespace std::chrono;
        // The waveform must already be in the directory; the row's preparation makes it together
        // with the FIFO.
        std::string content = readFile(directory / "whole.txt");
        for (int line = 0; line < 10000; ++line) {
            // Each line is 21 bytes, so the silence adds 210000 bytes. That is more than a Linux
            // pipe holds by default, so writeAll returns only after the program has taken a good
            // part of it.
            content += "00000000000000000000\n";
        }
        int descriptor = openFifoForWriting(directory / "in.fifo");
        if (descriptor < 0) {
            return;
        }
        writeAll(descriptor, content);
        const auto deadline = steady_clock::now() + seconds(10);
        int quietChecks = 0;
        // One quiet check could fall into a short pause between two reads, so three in a row, 5 ms
        // apart, are asked for; any busy check starts the count again.
        while (quietChecks < 3 && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
            quietChecks = waitsOnEmptyFifo(program, descriptor) ? quietChecks + 1 : 0;
        }
        // The signal has to come before the close. Closing first would give the program an end of
        // file, and it could finish normally and print its closing line.
        kill(program, signal);
        close(descriptor);
    };
    return options;
}

// Reads the FIFO to its end into `received` (serving a writer that comes within ten seconds).
std::jthread drainFifo(const fs::path& fifo, std::shared_ptr<std::string> received) {
    // Made before the thread starts, so the FIFO exists when the program opens its output;
    // otherwise the program would create an ordinary file of that name.
    mkfifo(fifo.c_str(), 0600);
    // The thread shares ownership of the string with the row's check. The check reads it only
    // after the thread has been joined, so no lock is needed.
    return std::jthread([fifo, received] {
        // A non-blocking open for reading succeeds without a writer, and the waiting is left to
        // poll, whose limit of 10000 ms keeps a run that never writes from hanging the test.
        int descriptor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        pollfd ready = {descriptor, POLLIN, 0};
        std::array<char, 65536> chunk;
        // A FIFO reports a hang-up only after a writer has come and gone.
        while (poll(&ready, 1, 10000) > 0) {
            ssize_t got = read(descriptor, chunk.data(), chunk.size());
            if (got > 0) {
                received->append(chunk.data(), static_cast<size_t>(got));
            } else if (got == 0 && (ready.revents & POLLHUP) != 0) {
                break;
            }
        }
        close(descriptor);
    });
}

// Writes `content` again and again into the FIFO once a reader has opened it, until the reader
// goes away or `copies` are written, counting the bytes written.
std::jthread feedFifoRepeatedly(const fs::path& fifo, std::string content, int copies,
                                std::shared_ptr<std::atomic<size_t>> written) {
    // Writing to a FIFO whose reader has gone must fail with EPIPE here, not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    // Created on the calling thread, so the program finds the FIFO however late the feeding thread
    // gets going.
    mkfifo(fifo.c_str(), 0600);
    return std::jthread([fifo, content, copies, written] {
        int descriptor = openFifoForWriting(fifo);
        if (descriptor < 0) {
            return;
        }
        for (int copy = 0; copy < copies; ++copy) {
            const size_t done = writeAll(descriptor, content);
            *written += done;
            // A short count means that the reader has gone, so further copies would fail too. The
            // bytes it did take are already in the counter.
            if (done < content.size()) {
                break;
            }
        }
        close(descriptor);
    });
}

// One row of the table: prepare sets up the directory, the program runs with the arguments and run
// options, its status and two outputs are compared, and alsoCheck looks at what is left on disk.
// Rows fill the members by position, so a new member belongs at the end, and a row that needs a
// late one must spell out those before it.
struct FaultCase {
    std::string name;
    // Called after alphabet.txt has been copied in, so it may remove or replace that file.
    Preparation prepare;
    std::vector<std::string> arguments;
    // For a run ended by a signal this is 128 plus the signal number, for example 143 for SIGTERM.
    int status;
    testing::Matcher<const std::string&> output;
    std::function<void(const fs::path& directory)> alsoCheck = [](const fs::path&) {};
    bool needsUnprivilegedUser = false;  // permission bits do not stop the superuser
    RunOptions run = {};
    testing::Matcher<const std::string&> errors = Eq("");  // expected on standard error
};

// An alphabet with no code line warns once, naming every character.
const std::string kNoCodesWarning =
    "tallowave: alphabet.txt ends at line 1: characters 0 to 255 have no code and cannot be "
    "sent\n";

// A run without arguments prints the usage, and --help is expected to print the same. The program
// is run while the table is being built, before the first test, so it uses the system's temporary
// folder instead of a test directory.
std::string usageOutput() {
    return runTallowave({}, fs::temp_directory_path()).output;
}

// A request for help or the version writes no file and reads none.
void expectNothingWritten(const fs::path& dir) {
    // The distance between the iterators counts the entries at the top of the directory, hidden
    // ones included.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "only the alphabet";
}

std::vector<FaultCase> faultCases() {
    return {
        {"OutputToFullDevice", nothingToPrepare(), transmitTo("/dev/full"), 1,
         Eq(transmitSummary("/dev/full") + "Failed to write: /dev/full\n")},
        {"OutputIsDirectory",
         settingUp([](const fs::path& dir) { fs::create_directory(dir / "out"); }),
         transmitTo("out"), 1, Eq(transmitSummary("out") + "Failed to open: out\n"),
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "out")); }},
        {"OutputInMissingFolder", nothingToPrepare(), transmitTo("missing/out.txt"), 1,
         Eq(transmitSummary("missing/out.txt") + "Failed to open: missing/out.txt\n"),
         [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "missing")); }},
        {"OutputIsReadOnlyFile", settingUp([](const fs::path& dir) {
             writeFile(dir / "out.txt", "12\n");
             // Replacing a file by renaming another over it needs write permission on the folder,
             // not on the file. The folder is writable here, so the refusal has to come from
             // looking at the file's own permissions.
             fs::permissions(dir / "out.txt", fs::perms::owner_read);
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + "Failed to open: out.txt\n"),
         [](const fs::path& dir) { EXPECT_EQ(readFile(dir / "out.txt"), "12\n"); }, true},
        {"OutputTooLargeForTheFileSizeLimit",
         settingUp([](const fs::path& dir) { writeFile(dir / "out.txt", "12\n"); }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + "Failed to write: out.txt\n"),
         expectOldOutputAlone, false, fileSizeLimit(65536)},
        {"NewOutputTooLargeForTheFileSizeLimit", nothingToPrepare(), transmitTo("out.txt"), 1,
         Eq(transmitSummary("out.txt") + "Failed to write: out.txt\n"),
         [](const fs::path& dir) {
             // There was no output before the run, so nothing may be there afterwards, neither a
             // partial out.txt nor a temporary file.
             EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"alphabet.txt"}));
         },
         false, fileSizeLimit(65536)},
        {"OutputInterruptedBySigterm",
         settingUp([](const fs::path& dir) { writeFile(dir / "out.txt", "12\n"); }),
         transmitLongPhraseTo("out.txt"), 128 + SIGTERM,
         StartsWith("Simulating transmission of the phrase: \"" + kPhrase), expectOldOutputAlone,
         false, interruptWhileWriting(SIGTERM)},
        {"NewOutputInterruptedBySighup", nothingToPrepare(), transmitLongPhraseTo("out.txt"),
         128 + SIGHUP, StartsWith("Simulating transmission of the phrase: \"" + kPhrase),
         [](const fs::path& dir) {
             EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"alphabet.txt"}));
         },
         false, interruptWhileWriting(SIGHUP)},
        {"OutputTooLargeEndsWithSigxfsz",
         settingUp([](const fs::path& dir) { writeFile(dir / "out.txt", "12\n"); }),
         // The summary lines still wait in the output's buffer when the signal ends the run.
         transmitTo("out.txt"), 128 + SIGXFSZ, testing::_, expectOldOutputAlone, false,
         fileSizeLimitSignalled(65536)},
        {"OutputToStandardOutputAppends",
         settingUp([](const fs::path& dir) { writeFile(dir / "log.txt", "12\n"); }),
         transmitTo("/dev/stdout"), 0, Eq(""),
         [](const fs::path& dir) {
             const std::string log = readFile(dir / "log.txt");
             // The log must hold the old line, then the summary, then the waveform, in that order:
             // the summary has to be flushed before samples reach the same file through
             // /dev/stdout, and the file must not be truncated or replaced.
             const std::string head = "12\n" + transmitSummary("/dev/stdout");
             ASSERT_TRUE(log.starts_with(head)) << log.substr(0, 200);
             // The remainder goes into a file of its own so that expectWholeWaveform can judge it.
             writeFile(dir / "waveform.txt", log.substr(head.size()));
             expectWholeWaveform(dir / "waveform.txt");
         },
         false, appendedTo("log.txt")},
        {"OutputThroughSymbolicLinks", settingUp([](const fs::path& dir) {
             fs::create_directory(dir / "waves");
             writeFile(dir / "waves" / "wave.txt", "12\n");
             // A relative target is resolved from the link's own folder, so out.txt leads to
             // link.txt and that to waves/wave.txt.
             fs::create_symlink("waves/wave.txt", dir / "link.txt");
             fs::create_symlink("link.txt", dir / "out.txt");
         }),
         transmitTo("out.txt"), 0, Eq(transmitSummary("out.txt")),
         [](const fs::path& dir) {
             // Renaming a new file over out.txt would have replaced the link. Both links must
             // survive, the sample lines must be in the file at the end of the chain, and no
             // temporary file may stay in its folder.
             EXPECT_TRUE(fs::is_symlink(dir / "out.txt"));
             EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
             expectWholeWaveform(dir / "waves" / "wave.txt");
             EXPECT_EQ(entriesOf(dir / "waves"), (std::vector<std::string>{"wave.txt"}));
         }},
        {"OutputKeepsItsPermissions", settingUp([](const fs::path& dir) {
             writeFile(dir / "out.txt", "12\n");
             // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so
             // a replacement that forgot to copy the mode would show.
             fs::permissions(dir / "out.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read);
         }),
         transmitTo("out.txt"), 0, Eq(transmitSummary("out.txt")),
         [](const fs::path& dir) {
             expectWholeWaveform(dir / "out.txt");
             EXPECT_EQ(fs::status(dir / "out.txt").permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        {"OutputIsTheAlphabet", nothingToPrepare(), transmitTo("alphabet.txt"), 1,
         Eq(transmitSummary("alphabet.txt") + "Failed to open: alphabet.txt\n"),
         expectAlphabetUntouched},
        {"OutputIsALinkToTheAlphabet", settingUp([](const fs::path& dir) {
             // The names differ, so the program has to follow the link to notice that it would
             // overwrite its own alphabet.
             fs::create_symlink("alphabet.txt", dir / "out.txt");
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + "Failed to open: out.txt\n"),
         expectAlphabetUntouched},
        {"OutputIsAHardLinkToTheAlphabet", settingUp([](const fs::path& dir) {
             // A hard link leaves no path to follow: the two names can be matched only by the
             // identity of the file itself. The "./" adds another spelling.
             fs::create_hard_link(dir / "alphabet.txt", dir / "out.txt");
         }),
         transmitTo("./out.txt"), 1,
         Eq(transmitSummary("./out.txt") + "Failed to open: ./out.txt\n"), expectAlphabetUntouched},
        {"OutputToNullDevice", nothingToPrepare(), transmitTo("/dev/null"), 0,
         Eq(transmitSummary("/dev/null")),
         [](const fs::path&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        [] {
            // The preparation, the check and each copy of the row share this one string, which is
            // why it is held by a shared pointer.
            auto received = std::make_shared<std::string>();
            return FaultCase{"OutputIsAFifo",
                             [received](const fs::path& dir) {
                                 // Rows outlive a single run, so a repeated test must not start
                                 // with the waveform of the previous one.
                                 received->clear();
                                 return drainFifo(dir / "out.fifo", received);
                             },
                             transmitTo("out.fifo"),
                             0,
                             Eq(transmitSummary("out.fifo")),
                             [received](const fs::path& dir) {
                                 // The program must write into the FIFO and not put an ordinary
                                 // file in its place.
                                 EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
                                 writeFile(dir / "received.txt", *received);
                                 expectWholeWaveform(dir / "received.txt");
                             }};
        }(),
        {"ReceptionOutputToFullDevice",
         settingUp([](const fs::path& dir) { transmitInto(dir, "in.txt"); }), receiveFrom("in.txt"),
         1, Eq(""), [](const fs::path&) {}, false, outputTo("/dev/full"),
         "Failed to write: standard output\n"},
        [] {
            auto fed = std::make_shared<std::atomic<size_t>>(0);
            auto total = std::make_shared<size_t>(0);
            // The check allows less than a quarter of the data, that is ten of the forty copies,
            // which leaves room for what pipes and buffers take in before the failure is noticed.
            // The output is closed after 10 bytes, exactly the word "Simulating".
            constexpr int copies = 40;
            return FaultCase{"ReceptionOutputClosedEarly",
                             [fed, total](const fs::path& dir) {
                                 transmitInto(dir, "whole.txt");
                                 const std::string waveform = readFile(dir / "whole.txt");
                                 *total = waveform.size() * copies;
                                 // Reset for a repeated test, as the counter lives as long as the
                                 // row.
                                 fed->store(0);
                                 return feedFifoRepeatedly(dir / "in.fifo", waveform, copies, fed);
                             },
                             receiveFrom("in.fifo"),
                             1,
                             Eq("Simulating"),
                             [fed, total](const fs::path&) {
                                 // Reading stopped soon after the output failed.
                                 EXPECT_LT(fed->load(), *total / 4);
                             },
                             false,
                             outputReadUpTo(10),
                             "Failed to write: standard output\n"};
        }(),
        {"ReceptionInterruptedBySigint", settingUp([](const fs::path& dir) {
             transmitInto(dir, "whole.txt");
             // Made here because the code that feeds it retries only while a reader is missing; a
             // FIFO that did not exist would end its wait at once.
             mkfifo((dir / "in.fifo").c_str(), 0600);
         }),
         receiveFrom("in.fifo"), 128 + SIGINT,
         // The leading character, the whole phrase and what the silence after it decodes to,
         // but no closing line.
         AllOf(StartsWith(receiveSummary("in.fifo")), testing::Truly([](const std::string& output) {
                   // The added 1 skips the character decoded from the start of the signal, which
                   // comes before the phrase.
                   const size_t text = receiveSummary("in.fifo").size() + 1;
                   // The size is tested first because substr throws when the position lies beyond
                   // the end of the string.
                   return output.size() > text && output.substr(text).starts_with(kPhrase);
               }),
               testing::Not(EndsWith(kReceptionEnd))),
         [](const fs::path&) {}, false, interruptWhileReading(SIGINT)},
        {"InputMissing", nothingToPrepare(), receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + "Can't open in.txt for read\n" + kReceptionEnd)},
        {"InputIsDirectory",
         settingUp([](const fs::path& dir) { fs::create_directory(dir / "in"); }),
         receiveFrom("in"), 1,
         Eq(receiveSummary("in") + "Can't open in for read\n" + kReceptionEnd)},
        {"InputUnreadable", settingUp([](const fs::path& dir) {
             // The waveform has to be written before the permissions are taken away, so the
             // failure concerns reading alone.
             transmitInto(dir, "in.txt");
             fs::permissions(dir / "in.txt", fs::perms::none);
         }),
         receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + "Can't open in.txt for read\n" + kReceptionEnd),
         [](const fs::path&) {}, true},
        {"InputEmpty", settingUp([](const fs::path& dir) { writeFile(dir / "in.txt", ""); }),
         receiveFrom("in.txt"), 0, Eq(receiveSummary("in.txt") + kReceptionEnd)},
        {"InputBinary", settingUp([](const fs::path& dir) {
             // A fixed seed gives the same 20000 bytes on each run. What they decode to is left
             // open; the row asks only for a normal start, a normal end and status 0.
             std::mt19937 random(7);
             std::string bytes(20000, '\0');
             for (char& byte : bytes) {
                 byte = static_cast<char>(random());
             }
             writeFile(dir / "in.bin", bytes);
         }),
         receiveFrom("in.bin"), 0,
         AllOf(StartsWith(receiveSummary("in.bin")), EndsWith(kReceptionEnd))},
        {"InputFifoClosingEarly",
         [](const fs::path& dir) {
             transmitInto(dir, "whole.txt");
             const std::string waveform = readFile(dir / "whole.txt");
             mkfifo((dir / "in.fifo").c_str(), 0600);
             // The thread gets its own copies of the path and the half waveform, so it does not
             // depend on the locals of this lambda. The cut is by bytes and may fall inside a
             // line.
             return std::jthread(feedFifo, dir / "in.fifo",
                                 waveform.substr(0, waveform.size() / 2));
         },
         receiveFrom("in.fifo"), 0,
         AllOf(StartsWith(receiveSummary("in.fifo")), EndsWith(kReceptionEnd),
               testing::Truly([](const std::string& output) {
                   // One leading character, then a proper, non-empty beginning of the phrase.
                   const size_t framing = receiveSummary("in.fifo").size() + kReceptionEnd.size();
                   // Without this guard the unsigned subtraction below would wrap for an output
                   // shorter than its framing, and text would take in the rest of the output.
                   if (output.size() < framing) {
                       return false;
                   }
                   std::string text =
                       output.substr(receiveSummary("in.fifo").size(), output.size() - framing);
                   // More than one character means that some of the phrase came through. At most
                   // 43, with the leading one counted, means that no more than 42 of its 43
                   // characters did, so the cut really shortened it.
                   return text.size() > 1 && text.size() <= kPhrase.size() &&
                          kPhrase.starts_with(text.substr(1));
               }))},
        {"AlphabetMissingWhileTransmitting",
         settingUp([](const fs::path& dir) { fs::remove(dir / "alphabet.txt"); }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         expectNoWaveform, false, withoutInstalledAlphabet()},
        {"AlphabetMissingOverAnOldOutput", settingUp([](const fs::path& dir) {
             fs::remove(dir / "alphabet.txt");
             writeFile(dir / "out.txt", "12\n");
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         [](const fs::path& dir) {
             EXPECT_EQ(readFile(dir / "out.txt"), "12\n");
             // Not even a temporary file may appear, so the listing holds the old output alone.
             EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"out.txt"}));
         },
         false, withoutInstalledAlphabet()},
        {"AlphabetMissingWhileReceiving", settingUp([](const fs::path& dir) {
             // Sent while the alphabet is still there, so the waveform is sound and the NUL bytes
             // expected come from the reception having no codes.
             transmitInto(dir, "in.txt");
             fs::remove(dir / "alphabet.txt");
         }),
         receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + kAlphabetMissing + codelessReception() + kReceptionEnd),
         [](const fs::path&) {}, false, withoutInstalledAlphabet()},
        {"AlphabetEmpty",
         settingUp([](const fs::path& dir) { writeFile(dir / "alphabet.txt", ""); }),
         transmitTo("out.txt"),
         0,
         Eq(transmitSummary("out.txt")),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); },
         false,
         {},
         Eq("tallowave: alphabet.txt is empty: characters 0 to 255 have no code and cannot be "
            "sent\n")},
        {"AlphabetUnreadable", settingUp([](const fs::path& dir) {
             // The installed alphabet stays available in this run, yet the alphabet is expected to
             // be reported missing: a file that exists in the working folder but cannot be read is
             // not passed over for the installed one.
             fs::permissions(dir / "alphabet.txt", fs::perms::none);
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         expectNoWaveform, true},
        {"AlphabetIsDirectory", settingUp([](const fs::path& dir) {
             fs::remove(dir / "alphabet.txt");
             // As with an unreadable file, something named alphabet.txt in the working folder must
             // not send the program on to the installed one. No privilege is involved, so this row
             // runs for the superuser too.
             fs::create_directory(dir / "alphabet.txt");
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         expectNoWaveform},
        {"AlphabetOfMoreThan65536Lines", settingUp([](const fs::path& dir) {
             writeFile(dir / "alphabet.txt", alphabetOfManyLines());
             // Sent with the long alphabet already in place, so both directions have to cope with
             // it.
             transmitInto(dir, "in.txt");
         }),
         receiveFrom("in.txt"), 0, Eq(receiveSummary("in.txt") + "n" + kPhrase + kReceptionEnd)},
        {"AlphabetHeadingOnly",
         settingUp([](const fs::path& dir) {
             transmitInto(dir, "in.txt");
             // Written after the transmission, so only the receiver lacks codes. It finds the
             // file, hence the warning on standard error and status 0 instead of the message for a
             // missing alphabet.
             writeFile(dir / "alphabet.txt", "Varicode alphabet\n");
         }),
         receiveFrom("in.txt"),
         0,
         Eq(receiveSummary("in.txt") + codelessReception() + kReceptionEnd),
         [](const fs::path&) {},
         false,
         {},
         Eq(kNoCodesWarning)},
        {"HelpAlone", nothingToPrepare(), {"--help"}, 0, Eq(usageOutput()), expectNothingWritten},
        {"HelpAmongOptionsStaysABadArgument",
         nothingToPrepare(),
         {"-x", "hi", "--help", "-f", "out.txt"},
         0,
         Eq("Bad argument: \"--help\"\n"
            "Simulating transmission of the phrase: \"hi\" into file: \"out.txt\"\n"
            "Modulation mode is: BPSK\nCenter frequency is: 1000\n"),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }},
        {"HelpAsPhrase",
         nothingToPrepare(),
         {"-x", "--help", "-f", "out.txt"},
         0,
         Eq("Simulating transmission of the phrase: \"--help\" into file: \"out.txt\"\n"
            "Modulation mode is: BPSK\nCenter frequency is: 1000\n"),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }},
        {"VersionAlone",
         nothingToPrepare(),
         {"--version"},
         0,
         Eq("tallowave " TALLOWAVE_VERSION "\n"),
         expectNothingWritten},
        {"VersionToFullDevice",
         nothingToPrepare(),
         {"--version"},
         1,
         Eq(""),
         expectNothingWritten,
         false,
         outputTo("/dev/full"),
         "Failed to write: standard output\n"},
        {"ReceptionOfAudioIsRefused",
         settingUp([](const fs::path& dir) { writeFile(dir / "in.wav", "RIFF0000WAVEfmt "); }),
         receiveFrom("in.wav"),
         1,
         Eq(receiveSummary("in.wav")),
         [](const fs::path&) {},
         false,
         {},
         "tallowave: in.wav is WAV audio, not a waveform text file; convert it with tallowave-wav "
         "from-audio\n"},
        {"ReceptionOfTextThatStartsLikeAudioIsNotRefused",
         settingUp([](const fs::path& dir) { writeFile(dir / "in.txt", "RIF\n"); }),
         receiveFrom("in.txt"), 0, Eq(receiveSummary("in.txt") + kReceptionEnd)},
        {"VersionWithHelpStaysABadArgument",
         nothingToPrepare(),
         {"--version", "--help"},
         1,
         Eq("Bad argument: \"--version\"\nBad argument: \"--help\"\n" + receiveSummary("PSK.TXT") +
            "Can't open PSK.TXT for read\n" + kReceptionEnd)},
        {"ShortHelpStaysABadArgument",
         nothingToPrepare(),
         {"-h"},
         1,
         Eq("Bad argument: \"-h\"\n" + receiveSummary("PSK.TXT") + "Can't open PSK.TXT for read\n" +
            kReceptionEnd)},
        {"HelpMisspelt",
         nothingToPrepare(),
         {"--Help"},
         1,
         Eq("Bad argument: \"--Help\"\n" + receiveSummary("PSK.TXT") +
            "Can't open PSK.TXT for read\n" + kReceptionEnd)},
    };
}

// Every signal that ends the program, sent while it writes a new output, leaves no temporary
// file behind and ends the program with that signal.
// Under a user-mode emulator the real-time signals are the emulator's own, and a signal that
// dumps core is announced on standard error by the emulator.
std::vector<FaultCase> signalCases() {
    const bool emulated = std::string(TALLOWAVE_EMULATOR).empty() == false;
    // SIGTERM and SIGHUP are left to their own rows in faultCases. SIGXFSZ is sent directly here,
    // while the row there provokes it through the size limit.
    std::vector<int> signals = {SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
    if (!emulated) {
        signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
    }
    const testing::Matcher<const std::string&> errors =
        emulated ? testing::AnyOf(Eq(""), StartsWith("qemu: uncaught target signal"))
                 : testing::Matcher<const std::string&>(Eq(""));
    std::vector<FaultCase> rows;
    for (int signal : signals) {
        // Gives the name without its SIG, such as "QUIT", and null for the real-time signals,
        // which are then named by hand.
        const char* abbreviation = sigabbrev_np(signal);
        std::string name = abbreviation != nullptr ? abbreviation
                           : signal == SIGRTMIN    ? "RTMIN"
                                                   : "RTMAX";
        // The first letter stays a capital and the rest become small, so QUIT gives the test name
        // NewOutputEndedBySigQuit.
        std::transform(name.begin() + 1, name.end(), name.begin() + 1,
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        // The long phrase keeps the program writing until the signal arrives; for SIGQUIT, number
        // 3, the expected status is 131.
        rows.push_back({"NewOutputEndedBySig" + name, nothingToPrepare(),
                        transmitLongPhraseTo("out.txt"), 128 + signal,
                        StartsWith("Simulating transmission of the phrase: \"" + kPhrase),
                        [](const fs::path& dir) {
                            EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"alphabet.txt"}));
                        },
                        false, interruptWhileWriting(signal), errors});
    }
    return rows;
}

std::vector<FaultCase> allCases() {
    std::vector<FaultCase> rows = faultCases();
    std::vector<FaultCase> signalled = signalCases();
    rows.insert(rows.end(), signalled.begin(), signalled.end());
    return rows;
}

// Without this GoogleTest would print the row's raw bytes in listings and failures.
void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class FaultInjection : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, ReportsTheFaultWithItsExitStatus) {
    const FaultCase& fault = GetParam();
    if (fault.needsUnprivilegedUser && geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop the superuser";
    }
    TempDir directory;
    directory.copyAlphabet();

    ProgramResult outcome;
    {
        // Preparation finishes before the program starts, and the thread it returns serves the
        // run. The inner block ends the thread's life here: its destructor joins, so the checks
        // below see all that it read or counted.
        std::jthread server = fault.prepare(directory.path());
        outcome = runTallowave(fault.arguments, directory.path(), fault.run);
    }
    EXPECT_EQ(outcome.status, fault.status);
    EXPECT_THAT(outcome.output, fault.output);
    EXPECT_THAT(outcome.errors, fault.errors);
    // Comes last because some checks write files of their own into the directory.
    fault.alsoCheck(directory.path());
}

// The table is built before the first test runs. The names must be unique, as each one becomes the
// name of a test.
INSTANTIATE_TEST_SUITE_P(Runs, FaultInjection, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

}  // namespace

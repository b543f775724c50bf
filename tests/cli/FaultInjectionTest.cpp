// Faults around the real executable: waveform files that cannot be written or read, odd input,
// and a missing or broken alphabet file. Each run happens in a fresh directory and must print
// its documented messages on standard output, end with the documented exit status, write
// nothing on standard error (where a sanitizer or a crash would report) and never claim a
// half-done job as a success.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

const std::string kPhrase = "The quick brown fox jumps over the lazy dog";
const std::string kAlphabetMissing = "CAN'T FIND ALPHABET.TXT!\n";
const std::string kReceptionEnd = "\nReception complete\n";
constexpr size_t kFrameSymbols = 13;  // steady carrier, idle before and after, fade-out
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

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// Writes `content` into the FIFO once a reader has opened it, then closes it; gives up after
// ten seconds without a reader.
void feedFifo(const fs::path& fifo, const std::string& content) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(10);
    int descriptor = -1;
    while ((descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    if (descriptor < 0) {
        return;
    }
    fcntl(descriptor, F_SETFL, 0);
    for (size_t done = 0; done < content.size();) {
        ssize_t written = write(descriptor, content.data() + done, content.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    close(descriptor);
}

// What a run may find in its directory, besides the alphabet file; the returned thread (if any)
// serves the run while it lasts.
using Preparation = std::function<std::jthread(const fs::path& directory)>;

// A preparation that only sets files up.
Preparation settingUp(std::function<void(const fs::path& directory)> step) {
    return [step](const fs::path& directory) {
        step(directory);
        return std::jthread();
    };
}

Preparation nothingToPrepare() {
    return settingUp([](const fs::path&) {});
}

// A complete waveform of the phrase in `file`, made by the executable itself.
void transmitInto(const fs::path& directory, const std::string& file) {
    EXPECT_EQ(runTallowave(transmitTo(file), directory).status, 0);
}

void expectWholeWaveform(const fs::path& file) {
    const std::string waveform = readFile(file);
    ASSERT_FALSE(waveform.empty()) << file;
    EXPECT_EQ(waveform.back(), '\n');
    EXPECT_GE(static_cast<size_t>(std::count(waveform.begin(), waveform.end(), '\n')),
              kFrameSymbols * kShortestSymbol);
}

// With no codes every received character is index 0: one NUL byte per character sent, plus the
// one from the start of the signal.
std::string codelessReception() {
    return std::string(kPhrase.size() + 1, '\0');
}

struct FaultCase {
    std::string name;
    Preparation prepare;
    std::vector<std::string> arguments;
    int status;
    testing::Matcher<const std::string&> output;
    std::function<void(const fs::path& directory)> alsoCheck = [](const fs::path&) {};
    bool needsUnprivilegedUser = false;  // permission bits do not stop the superuser
    testing::Matcher<const std::string&> errors = Eq("");
};

// An alphabet with no code line warns once, naming every character.
const std::string kNoCodesWarning =
    "tallowave: alphabet.txt ends at line 1: characters 0 to 255 have no code and cannot be "
    "sent\n";

std::string usageOutput() {
    return runTallowave({}, fs::temp_directory_path()).output;
}

// A request for help or the version writes no file and reads none.
void expectNothingWritten(const fs::path& dir) {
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
             fs::permissions(dir / "out.txt", fs::perms::owner_read);
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + "Failed to open: out.txt\n"),
         [](const fs::path& dir) { EXPECT_EQ(readFile(dir / "out.txt"), "12\n"); }, true},
        {"InputMissing", nothingToPrepare(), receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + "Can't open in.txt for read\n" + kReceptionEnd)},
        {"InputIsDirectory",
         settingUp([](const fs::path& dir) { fs::create_directory(dir / "in"); }),
         receiveFrom("in"), 1,
         Eq(receiveSummary("in") + "Can't open in for read\n" + kReceptionEnd)},
        {"InputUnreadable", settingUp([](const fs::path& dir) {
             transmitInto(dir, "in.txt");
             fs::permissions(dir / "in.txt", fs::perms::none);
         }),
         receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + "Can't open in.txt for read\n" + kReceptionEnd),
         [](const fs::path&) {}, true},
        {"InputEmpty", settingUp([](const fs::path& dir) { writeFile(dir / "in.txt", ""); }),
         receiveFrom("in.txt"), 0, Eq(receiveSummary("in.txt") + kReceptionEnd)},
        {"InputBinary", settingUp([](const fs::path& dir) {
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
             return std::jthread(feedFifo, dir / "in.fifo",
                                 waveform.substr(0, waveform.size() / 2));
         },
         receiveFrom("in.fifo"), 0,
         AllOf(StartsWith(receiveSummary("in.fifo")), EndsWith(kReceptionEnd),
               testing::Truly([](const std::string& output) {
                   // One leading character, then a proper, non-empty beginning of the phrase.
                   const size_t framing = receiveSummary("in.fifo").size() + kReceptionEnd.size();
                   if (output.size() < framing) {
                       return false;
                   }
                   std::string text =
                       output.substr(receiveSummary("in.fifo").size(), output.size() - framing);
                   return text.size() > 1 && text.size() <= kPhrase.size() &&
                          kPhrase.starts_with(text.substr(1));
               }))},
        {"AlphabetMissingWhileTransmitting",
         settingUp([](const fs::path& dir) { fs::remove(dir / "alphabet.txt"); }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }},
        {"AlphabetMissingWhileReceiving", settingUp([](const fs::path& dir) {
             transmitInto(dir, "in.txt");
             fs::remove(dir / "alphabet.txt");
         }),
         receiveFrom("in.txt"), 1,
         Eq(receiveSummary("in.txt") + kAlphabetMissing + codelessReception() + kReceptionEnd)},
        {"AlphabetEmpty",
         settingUp([](const fs::path& dir) { writeFile(dir / "alphabet.txt", ""); }),
         transmitTo("out.txt"), 0, Eq(transmitSummary("out.txt")),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }, false,
         Eq("tallowave: alphabet.txt is empty: characters 0 to 255 have no code and cannot be "
            "sent\n")},
        {"AlphabetUnreadable", settingUp([](const fs::path& dir) {
             fs::permissions(dir / "alphabet.txt", fs::perms::none);
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }, true},
        {"AlphabetIsDirectory", settingUp([](const fs::path& dir) {
             fs::remove(dir / "alphabet.txt");
             fs::create_directory(dir / "alphabet.txt");
         }),
         transmitTo("out.txt"), 1, Eq(transmitSummary("out.txt") + kAlphabetMissing),
         [](const fs::path& dir) { expectWholeWaveform(dir / "out.txt"); }},
        {"AlphabetHeadingOnly", settingUp([](const fs::path& dir) {
             transmitInto(dir, "in.txt");
             writeFile(dir / "alphabet.txt", "Varicode alphabet\n");
         }),
         receiveFrom("in.txt"), 0,
         Eq(receiveSummary("in.txt") + codelessReception() + kReceptionEnd), [](const fs::path&) {},
         false, Eq(kNoCodesWarning)},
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
        std::jthread server = fault.prepare(directory.path());
        outcome = runTallowave(fault.arguments, directory.path());
    }
    EXPECT_EQ(outcome.status, fault.status);
    EXPECT_THAT(outcome.output, fault.output);
    EXPECT_THAT(outcome.errors, fault.errors);
    fault.alsoCheck(directory.path());
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjection, testing::ValuesIn(faultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

}  // namespace

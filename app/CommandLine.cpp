/*
 * Turns the program's arguments into a transmission or a reception and gives back its exit status.
 * `run` answers a lone --help or --version itself; otherwise `scan` fills the `settings` member,
 * `printSummary` reports from it, and its `transmit` flag picks the run that receives the values.
 * `scan` has to come first, because its helpers and the later steps share that member instead of
 * passing settings along. The file name and phrase are kept as pointers into `argv`, which must
 * outlive the run.
 */
#include "app/CommandLine.h"

#include <cctype>
#include <cstring>

#include "app/ReceptionRun.h"
#include "app/TransmissionRun.h"
#include "driver/TextNumbers.h"

namespace {

constexpr const char* usageText =
    "usage:\n"
    "Tallowave -x[B,Q,QR] \"text to code\" -f FileToCreate -c nnnn\n"
    "\twhere nnnn is the center frequency\n"
    "or\n"
    "Tallowave -r[B,Q,QR] -f FileToRead -c nnnn\n"
    "\twhere B is BPSK, Q is QPSK, and QR is QPSK reverse\n"
    "\n"
    "This program writes and read waveforms as ASCII text with a sample\n"
    "on each line of the file. The sample must be an integer in the range\n"
    "of +/- 32000\n";

char lowered(char c) {
    // `tolower` is undefined for negative values other than EOF, which a signed char above 127
    // would give.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The exit status once everything printed on `out` is written: 1, after a message on standard
// error, if it could not be.
int afterWriting(std::FILE* out, int status) {
    // The flush brings out errors still hidden in the buffer; `ferror` catches a write that failed
    // earlier.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fputs("Failed to write: standard output\n", stderr);
        return 1;
    }
    return status;
}

}  // namespace

int CommandLine::run(int argc, const char* const* argv) {
    // No argument, or exactly --help, asks for the usage text; exactly --version for the
    // version. Neither touches a file. Among other arguments both stay bad arguments.
    if (argc < 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usageText, out);
        std::fputs("\n", out);
        return afterWriting(out, 0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("tallowave " TALLOWAVE_VERSION "\n", out);
        return afterWriting(out, 0);
    }
    scan(argc, argv);
    printSummary();
    if (settings.transmit) {
        // The transmission runs before `afterWriting` starts, so the flush covers its messages
        // too.
        return afterWriting(out, runTransmission(settings.fileName, settings.phrase,
                                                 settings.centreFrequency, settings.mode, out));
    }
    // The reception checks its own output as it goes.
    return runReception(settings.fileName, settings.centreFrequency, settings.mode, out);
}

RunSettings CommandLine::scan(int argc, const char* const* argv) {
    // Starts from the defaults, so nothing carries over from an earlier scan.
    settings = RunSettings{};
    for (int position = 1; position < argc; ++position) {
        const char* argument = argv[position];
        if (argument[0] != '-') {
            continue;
        }
        // A lone "-" gives the terminator here and ends up as a bad argument.
        switch (lowered(argument[1])) {
            case 'x':
                settings.transmit = true;
                scanModeLetters(argument);
                takePhrase(argc, argv, position);
                break;
            case 'r':
                scanModeLetters(argument);
                takePhrase(argc, argv, position);
                break;
            case 'c':
                // The value is consumed whatever it starts with, so in "-c -500" the second
                // argument is a number, not an option.
                if (++position < argc) {
                    settings.centreFrequency = textnumbers::parseDecimal16(argv[position]);
                } else {
                    std::fputs("No center frequency provided\n", out);
                }
                break;
            case 'f':
                if (++position < argc) {
                    settings.fileName = argv[position];
                } else {
                    std::fputs("No file name provided\n", out);
                }
                break;
            default:
                std::fprintf(out, "Bad argument: \"%s\"\n", argument);
        }
    }
    return settings;
}

void CommandLine::scanModeLetters(const char* argument) {
    char third = lowered(argument[2]);
    // With no letter or a B the mode stays as it is, BPSK by default.
    if (third == '\0' || third == 'b') {
        return;
    }
    if (third != 'q') {
        std::fprintf(out, "Bad argument: \"%s\"\n", argument);
        return;
    }
    char fourth = lowered(argument[3]);
    if (fourth == '\0') {
        settings.mode = ModulationMode::Qpsk;
    } else if (fourth == 'r') {
        settings.mode = ModulationMode::QpskReverse;
    } else {
        std::fprintf(out, "Bad argument: %s\n", argument);
    }
}

void CommandLine::takePhrase(int argc, const char* const* argv, int& position) {
    // Advancing the caller's `position` keeps the scan from reading the phrase as an option: for
    // "-x hi -f a.txt" it moves from 1 to 2, and the loop goes on at 3. Without an x option so
    // far, nothing is consumed.
    if (settings.transmit && position + 1 < argc) {
        settings.phrase = argv[++position];
    }
}

void CommandLine::printSummary() const {
    if (settings.transmit) {
        std::fprintf(out, "Simulating transmission of the phrase: \"%s\" into file: \"%s\"\n",
                     settings.phrase, settings.fileName);
    } else {
        std::fprintf(out, "Simulating reception from file: \"%s\"\n", settings.fileName);
    }
    std::fprintf(out, "Modulation mode is: %s\n", modulationModeName(settings.mode));
    std::fprintf(out, "Center frequency is: %d\n", settings.centreFrequency);
}

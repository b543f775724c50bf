// tallowave-decode: finds, follows and decodes every signal of a band in a recording or a
// live stream, with the receive chain of tallowave itself.

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "band/BandDecoder.h"
#include "band/FragmentPrinter.h"
#include "driver/AlphabetLoader.h"
#include "driver/AlphabetTables.h"
#include "io/InputSource.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/ProgressBar.h"
#include "io/ReadAhead.h"
#include "io/RunCommandLine.h"

namespace {

constexpr std::size_t fileBlock = 16384;  // input samples per read from a file, about 1.5 s
// From a stream, a read waits until its block is full: a hop of the decoder's at a time.
constexpr std::size_t streamBlock = BandFinder::hop;

std::atomic<int> interrupted{0};  // the signal that asked to stop, or 0

extern "C" void onInterrupt(int signal) {
    interrupted = signal;
}

struct Arguments {
    std::string input = "-";
    std::optional<double> centre;
    std::string mode;
    std::string band = "200-3500";
    std::optional<int> raw;
    unsigned threads = 0;
    bool json = false;
    bool verbose = false;
    bool partial = false;
    bool noPartial = false;
    std::string alphabet = AlphabetLoader::locate();
};

BandDecoder::Settings settingsFrom(const Arguments& arguments) {
    BandDecoder::Settings settings;
    const std::size_t dash = arguments.band.find('-', 1);
    const std::optional<double> lowest = NumberCheck::number(arguments.band.substr(0, dash));
    const std::optional<double> highest =
        dash == std::string::npos ? std::nullopt
                                  : NumberCheck::number(arguments.band.substr(dash + 1));
    if (!lowest || !highest) {
        throw CLI::ValidationError("--band", arguments.band + " is not LO-HI in Hz, e.g. 200-3500");
    }
    try {
        ModeProfile::checkBand(*lowest, *highest);
    } catch (const std::invalid_argument& error) {
        throw CLI::ValidationError("--band", error.what());
    }
    settings.lowest = *lowest;
    settings.highest = *highest;
    settings.centre = arguments.centre;
    if (!arguments.mode.empty()) {
        settings.mode = ModeProfile::named(arguments.mode);
    }
    settings.threads = arguments.threads;
    return settings;
}

void run(const Arguments& arguments) {
    BandDecoder::Settings settings = settingsFrom(arguments);
    const AlphabetTables tables(arguments.alphabet, "tallowave-decode");
    InputSource input(arguments.input, arguments.raw);
    // A stream has no length: it is read as it comes, and shown live unless told otherwise.
    const bool stream = !input.fraction().has_value();
    settings.partial = arguments.partial || (stream && !arguments.noPartial);
    const std::size_t blockSize = stream ? streamBlock : fileBlock;
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    FragmentPrinter printer(stdout,
                            arguments.json      ? FragmentPrinter::Format::Json
                            : arguments.verbose ? FragmentPrinter::Format::Verbose
                                                : FragmentPrinter::Format::Lines,
                            terminal, settings.partial);
    // Without SA_RESTART, so that a read waiting on a pipe returns and the text decoded so far
    // is printed before the program ends.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    BandDecoder decoder(settings, tables);
    // A bar for files read to a terminal; a stream has no length to show.
    std::optional<ProgressBar> bar;
    if (isatty(STDERR_FILENO) != 0 && input.fraction()) {
        bar.emplace(stderr);
    }
    std::vector<float> block;
    std::vector<TextFragment> lines;
    double seconds = 0.0;
    // A stream is read as it comes (a read waiting on a pipe returns at a signal); a file ahead.
    std::optional<ReadAhead> ahead;
    if (!stream) {
        ahead.emplace(input, blockSize);
    }
    std::optional<double> fraction;
    auto printAll = [&] {
        if (bar && !lines.empty()) {
            bar->clear();
        }
        for (const TextFragment& line : lines) {
            printer.print(line);
        }
        lines.clear();
    };
    auto read = [&] {
        try {
            if (ahead) {
                ahead->next(block, fraction);
                return;
            }
            input.read(block, blockSize);
            fraction = input.fraction();
        } catch (const std::runtime_error&) {
            if (interrupted == 0) {
                throw;
            }
            block.clear();  // the read the signal broke off ends the input
        }
    };
    for (read(); !block.empty() && interrupted == 0; read()) {
        decoder.process(block, lines);
        printAll();
        seconds += static_cast<double>(block.size()) / ModeProfile::sampleRate;
        if (bar) {
            bar->show(fraction.value_or(0.0), seconds);
        }
    }
    ahead.reset();
    decoder.finish(lines);
    if (bar) {
        bar->clear();
    }
    printAll();
    printer.clearPartial();
    const int64_t nonFinite = input.nonFiniteSamples() + decoder.nonFiniteSamples();
    if (nonFinite > 0) {
        std::cerr << "tallowave-decode: " << nonFinite
                  << (nonFinite == 1 ? " sample that was" : " samples that were")
                  << " not finite read as 0\n";
    }
    if (decoder.signalsFound() == 0) {
        std::cerr << "tallowave-decode: no signal found\n";
    }
    if (interrupted != 0) {
        std::signal(interrupted, SIG_DFL);
        std::raise(interrupted);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The workers allocate small buffers often; glibc's default of one heap per thread only
    // holds memory (some 15 MB more on a one-hour band), two heaps cost no time.
    mallopt(M_ARENA_MAX, 2);
#endif
    CLI::App app(
        "Finds every BPSK, QPSK and reverse QPSK signal at 31.25, 62.5 and 125 baud in a "
        "recording or a live stream, follows it and prints its text, one line per decoded line.",
        "tallowave-decode");
    Arguments arguments;
    app.add_option("input", arguments.input,
                   "audio file (any format libsndfile reads), waveform text file, or - for "
                   "standard input (either of those, or raw PCM with --raw)")
        ->capture_default_str();
    app.add_option("-c,--centre", arguments.centre,
                   "decode the one signal near this frequency, Hz (fractional)")
        ->check(NumberCheck::centreFrequency());
    app.add_option("-m,--mode", arguments.mode,
                   std::string("fix the mode and rate: ") + ModeProfile::names)
        ->check(ModeOption::validator());
    app.add_option("--band", arguments.band, "band watched, LO-HI in Hz")->capture_default_str();
    app.add_option("--raw", arguments.raw,
                   "read raw 16-bit little-endian mono PCM at this rate, Hz")
        ->transform(NumberCheck::audioRate());
    app.add_option("-t,--threads", arguments.threads, "worker threads, 0 for one per core")
        ->capture_default_str()
        ->transform(NumberCheck::whole(0, 1024));
    app.add_flag("--json", arguments.json,
                 "JSON Lines: start, end, frequency, mode, baud, snr, text");
    app.add_flag("-v,--verbose", arguments.verbose, "add the SNR estimate to every line");
    CLI::Option* partial = app.add_flag(
        "--partial", arguments.partial,
        "also show each signal's line so far as it grows (the default for a stream): records "
        "with \"partial\":true in JSON, drawn in place on a terminal");
    app.add_flag("--no-partial", arguments.noPartial, "final lines only, also from a stream")
        ->excludes(partial);
    app.add_option("--alphabet", arguments.alphabet, "alphabet file")->capture_default_str();
    app.callback([&] { run(arguments); });
    return runCommandLine(app, argc, argv);
}

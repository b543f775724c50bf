// tallowave-sweep: measures the character error rate of each mode over a range of SNRs.

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/AlphabetLoader.h"
#include "driver/AlphabetTables.h"
#include "tools/common/RunCommandLine.h"
#include "tools/sweep/ErrorRateSweep.h"
#include "tools/sweep/NoisyTrial.h"
#include "tools/sweep/SweepPlot.h"
#include "tools/sweep/WorkerPool.h"

namespace {

// The parsed command line. The options are bound to these fields by reference, so the initial
// values are the defaults that stay when an option is absent.
struct Arguments {
    ErrorRateSweep::Settings settings;
    std::string alphabet = AlphabetLoader::defaultPath;  // path of the alphabet file
    std::string csv;                                     // CSV file to write, or none
    std::string plot;                                    // PNG file to write, or none
};

// Only registers the options; the fields get their values later, when the command line is parsed.
// Each check sees one value alone, so comparing the two SNR limits is left to sweep.
void addOptions(CLI::App& app, Arguments& arguments) {
    ErrorRateSweep::Settings& settings = arguments.settings;
    const std::map<std::string, ModulationMode> modes = {{"B", ModulationMode::Bpsk},
                                                         {"Q", ModulationMode::Qpsk},
                                                         {"QR", ModulationMode::QpskReverse}};
    // These stay in place without --modes; a given list replaces them instead of adding to them.
    // The help text gets its default as a written string, since these are enum values.
    settings.modes = {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse};
    app.add_option("--modes", settings.modes, "modes to measure: B, Q and QR, comma-separated")
        ->delimiter(',')
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
        ->default_str("B,Q,QR");
    app.add_option("--snr-from", settings.snrFrom, "first SNR, dB in 2500 Hz")
        ->capture_default_str()
        ->check(CLI::Range(-60.0, 60.0));
    app.add_option("--snr-to", settings.snrTo, "last SNR, dB in 2500 Hz")
        ->capture_default_str()
        ->check(CLI::Range(-60.0, 60.0));
    // The lower bound keeps the step above zero, and the upper one equals the widest span the two
    // limits allow, from -60 to 60 dB.
    app.add_option("--step", settings.step, "SNR step, dB")
        ->capture_default_str()
        ->check(CLI::Range(0.01, 120.0));
    app.add_option("--trials", settings.trials,
                   "random phrases per mode and SNR, each of " +
                       std::to_string(NoisyTrial::phraseLength) + " characters")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    app.add_option("--seed", settings.seed, "seed of the phrases and the noise")
        ->capture_default_str();
    app.add_option("-c,--centre", settings.centreFrequency, "centre frequency, Hz")
        ->capture_default_str()
        ->check(CLI::Range(100, 5000));
    app.add_option("--threads", settings.threads, "worker threads, 0 for one per core")
        ->capture_default_str()
        ->check(CLI::Range(0, 1024));
    app.add_option("--alphabet", arguments.alphabet, "alphabet file")->capture_default_str();
    app.add_option("--csv", arguments.csv, "CSV file to write the figures to");
    app.add_option("--plot", arguments.plot, "PNG file to draw the error rates in");
}

void sweep(const Arguments& arguments) {
    // Equal limits are allowed and pass. The check comes first, so a reversed range fails before
    // the alphabet tables are made or a trial is run.
    if (arguments.settings.snrTo < arguments.settings.snrFrom) {
        throw CLI::ValidationError("--snr-to", "must not be below --snr-from");
    }
    AlphabetTables tables(arguments.alphabet);
    ErrorRateSweep sweep(arguments.settings, tables);
    // Only run is timed, on a clock that does not jump when the system time is set.
    auto start = std::chrono::steady_clock::now();
    std::vector<ErrorRateSweep::Point> points = sweep.run();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!arguments.csv.empty()) {
        std::ofstream file(arguments.csv);
        sweep.writeCsv(points, file);
        // Closing flushes what is still buffered, so the one test after it catches a failed open,
        // a failed write and a failed flush alike.
        file.close();
        if (!file) {
            throw std::runtime_error("cannot write " + arguments.csv);
        }
    } else {
        sweep.writeCsv(points, std::cout);
    }
    if (!arguments.plot.empty()) {
        // The second argument is the number of characters sent per point: trials times phrase
        // length.
        SweepPlot(points, arguments.settings.trials * NoisyTrial::phraseLength)
            .writePng(arguments.plot);
    }
    // Goes to standard error to keep other text out of a CSV on standard output. A pool is asked
    // for its thread count because the setting itself may be 0.
    std::cerr << "tallowave-sweep: " << points.size() * arguments.settings.trials << " trials on "
              << WorkerPool(arguments.settings.threads).threads() << " threads in "
              << elapsed.count() << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Measures the character error rate (edit distance between the phrase sent and the text "
        "received, over the phrase length) of each mode over a range of signal-to-noise ratios "
        "in white Gaussian noise, in memory and on every core. Writes the figures as CSV (to "
        "standard output without --csv) and, with --plot, draws them against the bit-error "
        "rate of ideal differential BPSK.",
        "tallowave-sweep");
    Arguments arguments;
    addOptions(app, arguments);
    // Runs once the options have been read, so sweep sees the final values through the reference.
    app.callback([&] { sweep(arguments); });
    return runCommandLine(app, argc, argv);
}

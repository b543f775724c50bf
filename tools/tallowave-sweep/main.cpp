// tallowave-sweep: measures the character error rate of each mode over a range of SNRs.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "band/WorkerPool.h"
#include "channel/ChannelSettings.h"
#include "channel/FadingOption.h"
#include "channel/PairOption.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetLoader.h"
#include "driver/AlphabetTables.h"
#include "io/FileStream.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"
#include "measure/ErrorRateSweep.h"
#include "measure/NoisyTrial.h"
#include "measure/SweepPlot.h"

namespace {

// Measures how much of a text arrives wrong in each mode at each SNR, and writes the figures as a
// table and, if asked, a plot. Numeric options go straight into the sweep's settings, while modes
// and channel parts stay as typed until parsing is over and are then resolved into profiles and a
// channel. Conflicting options are refused before the long measurement starts. The points are
// gathered in memory first, and the results are written from them afterwards. Timing goes to
// standard error, so that standard output can carry the table or the picture.
struct Arguments {
    ErrorRateSweep::Settings settings;
    std::string alphabet = AlphabetLoader::locate();    // path of the alphabet file
    // Left empty, the table goes to standard output just as with "-", whereas an empty plot means
    // that no picture is drawn.
    std::string csv;                                    // CSV file to write, "-" or none
    std::string plot;                                   // PNG file to write, "-" or none
    std::vector<std::string> modes = {"B", "Q", "QR"};  // as typed
    FadingOption fading;
    std::string qsb;                    // DEPTH_DB:PERIOD_S, or empty
    std::vector<std::string> carriers;  // HZ:DB each
    std::string clicks;                 // PER_SECOND:DB, or empty
    double clock = 0.0;                 // ppm
};

// The pairs are only checked here and stay strings until setChannel() takes them apart. The limits
// come as lowest and highest of the first number, then of the second: --qsb 20:10 is tested as a
// depth within 0 to 60 dB and a period within 0.1 to 3600 s.
void addChannelOptions(CLI::App& app, Arguments& arguments) {
    arguments.fading.addTo(app);
    app.add_option("--qsb", arguments.qsb,
                   "also over slow sinusoidal fading DEPTH_DB:PERIOD_S, as tallowave-channel")
        ->check(PairOption::numbers(0.0, 60.0, 0.1, 3600.0));
    // Without allow_extra_args(false) an option that fills a vector would also take the words
    // following its first value; this way each carrier needs its own --carrier.
    app.add_option("--carrier", arguments.carriers,
                   "also with a steady carrier HZ:DB against the signal's mean power; repeatable")
        ->check(PairOption::numbers(1.0, 5500.0, -100.0, 60.0))
        ->allow_extra_args(false);
    app.add_option("--clicks", arguments.clicks,
                   "also with clicks of static PER_SECOND:DB, as tallowave-channel")
        ->check(PairOption::numbers(0.001, 1000.0, -100.0, 60.0));
    app.add_option("--clock", arguments.clock, "also with a transmitter clock error in ppm")
        ->check(NumberCheck::decimal(-100000.0, 100000.0));
}

// The channel besides the noise that the options ask for, and its name: the parts joined by
// "+" ("moderate+qsb"); none without any.
void setChannel(const Arguments& arguments, ErrorRateSweep::Settings& settings) {
    ChannelSettings channel;
    std::vector<std::string> parts;
    channel.fading = arguments.fading.chosen();
    if (channel.fading) {
        parts.emplace_back(channel.fading->name);
    }
    if (!arguments.qsb.empty()) {
        // The string has already passed the option's check, so it is known to be a pair of numbers
        // by now.
        auto [depth, period] = PairOption::numbersOf(arguments.qsb);
        channel.qsb = ChannelSettings::Qsb{depth, period};
        parts.emplace_back("qsb");
    }
    for (const std::string& carrier : arguments.carriers) {
        auto [frequency, level] = PairOption::numbersOf(carrier);
        channel.carriers.push_back({frequency, level});
    }
    // However many carriers there are, they add a single part to the name: two of them still give
    // "carriers".
    if (!channel.carriers.empty()) {
        parts.emplace_back("carriers");
    }
    if (!arguments.clicks.empty()) {
        auto [perSecond, level] = PairOption::numbersOf(arguments.clicks);
        channel.clicks = ChannelSettings::Clicks{perSecond, level};
        parts.emplace_back("clicks");
    }
    channel.clock = arguments.clock;
    // A clock error of 0 counts as not asked for, so on its own it does not bring a channel into
    // being.
    if (channel.clock != 0.0) {
        parts.emplace_back("clock");
    }
    // With no part chosen the settings keep their channel and name untouched, so the sweep runs
    // with noise alone. The list of parts thus decides whether there is a channel at all, and a
    // new kind of disturbance must add its part or it would be dropped here.
    if (parts.empty()) {
        return;
    }
    settings.channel = channel;
    settings.channelName.clear();
    // The "+" goes in front of every part but the first: "qsb" and "clock" give "qsb" and then
    // "qsb+clock".
    for (const std::string& part : parts) {
        settings.channelName += (settings.channelName.empty() ? "" : "+") + part;
    }
}

void addOptions(CLI::App& app, Arguments& arguments) {
    ErrorRateSweep::Settings& settings = arguments.settings;
    // The list is split at the commas before the validator runs, so each mode is tested by itself
    // and one bad name refuses the whole option.
    app.add_option("--modes", arguments.modes,
                   std::string("modes to measure, comma-separated: ") + ModeProfile::names)
        ->delimiter(',')
        ->check(ModeOption::validator())
        ->default_str("B,Q,QR");
    app.add_option("--snr-from", settings.snrFrom, "first SNR, dB in 2500 Hz")
        ->capture_default_str()
        ->check(NumberCheck::decimal(-60.0, 60.0));
    app.add_option("--snr-to", settings.snrTo, "last SNR, dB in 2500 Hz")
        ->capture_default_str()
        ->check(NumberCheck::decimal(-60.0, 60.0));
    app.add_option("--step", settings.step, "SNR step, dB")
        ->capture_default_str()
        ->check(NumberCheck::decimal(0.01, 120.0));
    app.add_option("--trials", settings.trials,
                   "random phrases per mode and SNR, each of " +
                       std::to_string(NoisyTrial::phraseLength) + " characters")
        ->capture_default_str()
        ->transform(NumberCheck::whole(1, 100000));
    app.add_option("--seed", settings.seed, "seed of the phrases, the noise and the channel")
        ->capture_default_str();
    app.add_option("-c,--centre", settings.centreFrequency,
                   "centre frequency, Hz; a fractional one is sent there and received tuned to "
                   "the nearest whole hertz")
        ->capture_default_str()
        ->check(NumberCheck::centreFrequency());
    app.add_option("--threads", settings.threads, "worker threads, 0 for one per core")
        ->capture_default_str()
        ->transform(NumberCheck::whole(0, 1024));
    addChannelOptions(app, arguments);
    app.add_option("--alphabet", arguments.alphabet, "alphabet file")->capture_default_str();
    app.add_option("--csv", arguments.csv,
                   "CSV file to write the figures to, - for standard output (the default)");
    app.add_option("--plot", arguments.plot,
                   "PNG file to draw the error rates in, - for standard output (not a terminal; "
                   "--csv must then name a file)");
}

// Writes the figures and the plot, each file taking the place of an old one only once both
// are complete.
void writeResults(const Arguments& arguments, const ErrorRateSweep& sweep,
                  const std::vector<ErrorRateSweep::Point>& points) {
    // The table is built in memory, so nothing is written to the file while the figures are still
    // being put together.
    std::ostringstream figures;
    sweep.writeCsv(points, figures);
    const std::string text = figures.str();
    // Both outputs are opened before either is written, so a picture that cannot be opened stops
    // the program before any of the table goes out.
    FileStream table = FileStream::openForWriting(arguments.csv.empty() ? "-" : arguments.csv);
    std::optional<FileStream> picture;
    if (!arguments.plot.empty()) {
        picture.emplace(PlotCanvas::openPng(arguments.plot));
        const ErrorRateSweep::Settings& settings = arguments.settings;
        // The product is the number of characters sent for each point. The last argument is true
        // only for the --fading kind of channel; --qsb alone does not set it.
        SweepPlot(points, settings.trials * NoisyTrial::phraseLength, settings.channelName,
                  settings.channel && settings.channel->fading)
            .writePng(*picture);
    }
    // A short count means that the write failed. Throwing here comes before both calls of close(),
    // so neither file is completed.
    if (std::fwrite(text.data(), 1, text.size(), table.get()) != text.size()) {
        throw std::runtime_error("cannot write " + table.path() + ": " + std::strerror(errno));
    }
    table.close();
    if (picture) {
        picture->close();
    }
}

void sweep(Arguments& arguments) {
    // The modes given replace whatever the settings held, and their names are already validated,
    // so the lookup below gets only ones it knows.
    arguments.settings.modes.clear();
    for (const std::string& mode : arguments.modes) {
        arguments.settings.modes.push_back(ModeProfile::named(mode));
    }
    setChannel(arguments, arguments.settings);
    // Equal ends are allowed and measure a single SNR.
    if (arguments.settings.snrTo < arguments.settings.snrFrom) {
        throw CLI::ValidationError("--snr-to", "must not be below --snr-from");
    }
    // An empty --csv has to be tested as well as "-", since both send the table to standard
    // output, where it would mix with the bytes of the picture.
    if (arguments.plot == "-" && (arguments.csv.empty() || arguments.csv == "-")) {
        throw CLI::ValidationError("--plot",
                                   "writes to standard output, so --csv must name a file");
    }
    // Tested before the run, so that a wrong output name does not cost a whole measurement.
    for (const std::string& output : {arguments.csv, arguments.plot}) {
        if (SafeOutputFile::sameFile(output, arguments.alphabet)) {
            throw std::runtime_error("will not write over the alphabet file " + output);
        }
    }
    AlphabetTables tables(arguments.alphabet, "tallowave-sweep");
    ErrorRateSweep sweep(arguments.settings, tables);
    // The steady clock does not jump when the system time is set, so the duration holds even over
    // a long run. It is stopped before the results are written and covers the measurement alone.
    auto start = std::chrono::steady_clock::now();
    std::vector<ErrorRateSweep::Point> points = sweep.run();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    writeResults(arguments, sweep, points);
    // Each point stands for one full set of trials: 15 points of 100 trials are reported as 1500.
    // The pool is made only to be asked for its size, because the setting may be 0, which says
    // nothing about how many threads that means.
    std::cerr << "tallowave-sweep: " << points.size() * arguments.settings.trials << " trials on "
              << WorkerPool(arguments.settings.threads).threads() << " threads in "
              << elapsed.count() << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Measures the character error rate (edit distance between the phrase sent and the text "
        "received, over the phrase length) of each mode over a range of signal-to-noise ratios "
        "in white Gaussian noise, in memory and on every core; with --fading, --qsb, --carrier, "
        "--clicks or --clock also over that channel, on the same phrases and noise. Writes the "
        "figures as CSV (to standard output "
        "without --csv) and, with --plot, draws them against the bit-error rate of ideal "
        "differential BPSK, without and with Rayleigh fading.",
        "tallowave-sweep");
    Arguments arguments;
    addOptions(app, arguments);
    // The options are bound to arguments by reference, so it is declared here, where it outlives
    // both the parse and this callback.
    app.callback([&] { sweep(arguments); });
    return runCommandLine(app, argc, argv);
}

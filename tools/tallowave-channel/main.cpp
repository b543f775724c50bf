// tallowave-channel: passes a waveform text file through a simulated radio channel.

#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "channel/ChannelSimulator.h"
#include "channel/FadingOption.h"
#include "channel/NoiseLevel.h"
#include "channel/PairOption.h"
#include "common/ModeProfile.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"

namespace {

// Holds the command line as typed beside the settings it is turned into: plain numbers such as the
// gain go straight into settings during parsing, while the pairs, the mode and the seed wait here
// for simulate to convert them.
struct Arguments {
    std::string input;             // waveform text file, or "-"
    std::string output = "-";      // waveform text file, or "-"
    // Empty when not given, which differs from 0 dB: with neither this nor ebn0, no SNR is set.
    std::optional<double> snr;     // dB in 2500 Hz
    std::optional<double> ebn0;    // dB
    std::optional<uint64_t> seed;  // any value
    std::string mode = "B";        // as typed; its bit rate turns --ebn0 into an SNR
    FadingOption fading;
    std::string qsb;                    // DEPTH_DB:PERIOD_S, or empty
    std::vector<std::string> carriers;  // HZ:DB each
    std::vector<std::string> mixes;     // FILE:DB each
    std::string clicks;                 // PER_SECOND:DB, or empty
    ChannelSettings settings;
};

void addFadingOptions(CLI::App& app, Arguments& arguments) {
    arguments.fading.addTo(app);
    app.add_option("--qsb", arguments.qsb,
                   "slow sinusoidal fading DEPTH_DB:PERIOD_S, the level swinging from 0 down to "
                   "-DEPTH_DB and back in each period")
        ->check(PairOption::numbers(0.0, 60.0, 0.1, 3600.0));
}

// The pair options are checked during parsing but kept as text; setImpairments splits them later.
// The repeatable ones take one value per use, so a file name after them is still read as input or
// output.
void addInterferenceOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("--carrier", arguments.carriers,
                   "add a steady carrier HZ:DB, DB against the signal's mean power; repeatable")
        ->check(PairOption::numbers(1.0, 5500.0, -100.0, 60.0))
        ->allow_extra_args(false);
    app.add_option("--mix", arguments.mixes,
                   "add another recording FILE:DB (waveform text or audio), DB of its mean power "
                   "against the signal's; repeatable")
        ->check(PairOption::textAndNumber(-100.0, 60.0))
        ->allow_extra_args(false);
    app.add_option("--clicks", arguments.clicks,
                   "add clicks of static PER_SECOND:DB at random instants, each peaking as high "
                   "as a carrier DB above the signal's mean power")
        ->check(PairOption::numbers(0.001, 1000.0, -100.0, 60.0));
    // Opposite in sign to --drift: at 100 ppm a 1000 Hz tone comes out at 1000.1 Hz here and at
    // 999.9 Hz there.
    app.add_option("--clock", arguments.settings.clock,
                   "sample-clock error of the transmitter in ppm: positive gives fewer samples "
                   "and every tone higher by as many ppm")
        ->check(NumberCheck::decimal(-100000.0, 100000.0));
}

// Besides the ranges of single values, two rules between options are set here: --snr and --ebn0
// exclude each other, and a typed --mode is refused without --ebn0, the one option that uses it.
void addOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("input", arguments.input, "waveform text file to read, - for standard input")
        ->required();
    app.add_option("output", arguments.output, "waveform text file to write, - for standard output")
        ->capture_default_str();
    CLI::Option* snr =
        app.add_option(
               "--snr", arguments.snr,
               "add white Gaussian noise for this signal-to-noise ratio in dB, the noise counted "
               "in a "
               "2500 Hz bandwidth and the signal power taken as the mean power of the whole input")
            ->check(NumberCheck::decimal(-200.0, 200.0));
    CLI::Option* ebn0 =
        app.add_option("--ebn0", arguments.ebn0,
                       "add noise for this energy per bit over noise density in dB at the bit "
                       "rate of --mode (SNR in 2500 Hz = Eb/N0 - 19.03 dB at 31.25 bit/s, 3.01 "
                       "dB more per doubling)")
            ->check(NumberCheck::decimal(-200.0, 200.0))
            ->excludes(snr);
    app.add_option("-m,--mode", arguments.mode,
                   std::string("the mode whose bit rate --ebn0 counts: ") + ModeProfile::names)
        ->capture_default_str()
        ->check(ModeOption::validator())
        ->needs(ebn0);
    app.add_option("--offset", arguments.settings.offset,
                   "shift the whole spectrum up by this many Hz (negative: down), as a mistuned "
                   "receiver")
        ->check(NumberCheck::decimal(-5000.0, 5000.0));
    app.add_option("--drift", arguments.settings.drift,
                   "sample-clock error of the receiver in ppm: positive gives more samples and "
                   "every tone lower by as many ppm")
        ->check(NumberCheck::decimal(-100000.0, 100000.0));
    app.add_option("--gain", arguments.settings.gain, "gain in dB, before the noise")
        ->check(NumberCheck::decimal(-200.0, 200.0));
    // Bound to an optional, so that any number, 0 included, can be a chosen seed.
    app.add_option("--seed", arguments.seed,
                   "seed of the noise, fading and clicks, for a reproducible run (default: a "
                   "random one, reported)");
    addFadingOptions(app, arguments);
    addInterferenceOptions(app, arguments);
}

void setImpairments(const Arguments& arguments, ChannelSettings& settings) {
    settings.fading = arguments.fading.chosen();
    // An empty text means that the option was not given; 6:10 becomes a depth of 6 dB and a period
    // of 10 s.
    if (!arguments.qsb.empty()) {
        auto [depth, period] = PairOption::numbersOf(arguments.qsb);
        settings.qsb = ChannelSettings::Qsb{depth, period};
    }
    for (const std::string& carrier : arguments.carriers) {
        auto [frequency, level] = PairOption::numbersOf(carrier);
        settings.carriers.push_back({frequency, level});
    }
    for (const std::string& mix : arguments.mixes) {
        // The left part is a path, so only the right one is converted to a number.
        auto [path, level] = PairOption::split(mix);
        // Refused here, before the simulator is run.
        if (path == "-") {
            throw CLI::ValidationError("--mix", "takes a file, not standard input");
        }
        settings.mixes.push_back({path, std::stod(level)});
    }
    if (!arguments.clicks.empty()) {
        auto [perSecond, level] = PairOption::numbersOf(arguments.clicks);
        settings.clicks = ChannelSettings::Clicks{perSecond, level};
    }
}

// Completes the settings, runs the channel and reports on standard error, as the waveform itself
// may go to standard output.
void simulate(Arguments& arguments) {
    ChannelSettings& settings = arguments.settings;
    // An Eb/N0 is turned into an SNR by the bit rate of the mode: 10 dB at 31.25 bit/s gives 10 -
    // 19.03 = -9.03 dB. Otherwise snr is passed on, empty if it was not given.
    settings.snr = arguments.ebn0 ? NoiseLevel::snrFromEbn0(*arguments.ebn0,
                                                            ModeProfile::named(arguments.mode))
                                  : arguments.snr;
    // A drawn seed is stored like a given one, so that the report below can name it and the run
    // can be repeated with --seed.
    settings.seed = arguments.seed ? *arguments.seed : std::random_device()();
    setImpairments(arguments, settings);
    SampleReport report = ChannelSimulator(settings).run(arguments.input, arguments.output);
    std::cerr << "tallowave-channel: " << report.summary();
    // The seed is named only with noise, fading or clicks, the parts it drives; carriers and
    // recordings alone do not bring it up.
    if (settings.snr || settings.fading || settings.clicks) {
        std::cerr << ", noise seed " << settings.seed;
    }
    std::cerr << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Passes a tallowave waveform text file through a simulated HF radio channel: gain, the "
        "transmitter's clock error, Watterson fading, QSB, frequency offset, the receiver's "
        "clock drift, white Gaussian noise, carriers, mixed-in recordings and clicks, in that "
        "order, then rounds to 16-bit samples, counting those that clip. With noise, carriers, "
        "recordings or clicks the input is read twice to measure its power; standard input is "
        "first copied to a temporary file.",
        "tallowave-channel");
    Arguments arguments;
    addOptions(app, arguments);
    // Runs once the options have been read. The capture is by reference because simulate completes
    // the settings inside arguments.
    app.callback([&] { simulate(arguments); });
    return runCommandLine(app, argc, argv);
}

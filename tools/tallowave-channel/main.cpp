// tallowave-channel: passes a waveform text file through a simulated radio channel.

#include <iostream>
#include <optional>
#include <random>
#include <string>

#include <CLI/CLI.hpp>

#include "channel/ChannelSimulator.h"
#include "channel/NoiseLevel.h"
#include "common/ModeProfile.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"

namespace {

struct Arguments {
    std::string input;             // waveform text file, or "-"
    std::string output = "-";      // waveform text file, or "-"
    std::optional<double> snr;     // dB in 2500 Hz
    std::optional<double> ebn0;    // dB
    std::optional<uint64_t> seed;  // any value
    std::string mode = "B";        // as typed; its bit rate turns --ebn0 into an SNR
    ChannelSettings settings;
};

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
    app.add_option("--seed", arguments.seed,
                   "seed of the noise, for a reproducible run (default: a random one, reported)");
}

void simulate(Arguments& arguments) {
    ChannelSettings& settings = arguments.settings;
    settings.snr = arguments.ebn0 ? NoiseLevel::snrFromEbn0(*arguments.ebn0,
                                                            ModeProfile::named(arguments.mode))
                                  : arguments.snr;
    settings.seed = arguments.seed ? *arguments.seed : std::random_device()();
    SampleReport report = ChannelSimulator(settings).run(arguments.input, arguments.output);
    std::cerr << "tallowave-channel: " << report.summary();
    if (settings.snr) {
        std::cerr << ", noise seed " << settings.seed;
    }
    std::cerr << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Passes a tallowave waveform text file through a simulated radio channel: gain, frequency "
        "offset, sample-clock drift and white Gaussian noise, in that order, then rounds to "
        "16-bit samples, counting those that clip. The input is read twice to measure its "
        "power; standard input is first copied to a temporary file.",
        "tallowave-channel");
    Arguments arguments;
    addOptions(app, arguments);
    app.callback([&] { simulate(arguments); });
    return runCommandLine(app, argc, argv);
}

// tallowave-band: generates test bands for tallowave-decode with their ground truth, and scores
// the decoder's JSON output against that truth.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "channel/FadingOption.h"
#include "channel/PairOption.h"
#include "driver/AlphabetLoader.h"
#include "driver/AlphabetTables.h"
#include "io/FileStream.h"
#include "io/ModeOption.h"
#include "io/RunCommandLine.h"
#include "measure/BandGenerator.h"
#include "measure/BandScore.h"

namespace {

// Settings of the generate subcommand, filled by the parser through references; the initial values
// serve as the defaults.
struct Generate {
    std::string output;
    int signals = 20;
    double minutes = 10.0;
    double longest = 0.0;  // s; 0 for 0.6 of the band
    double lowest = 300.0;
    double highest = 3000.0;
    double spacing = 60.0;
    double drift = 1.0;
    double lowestSnr = -8.0;
    double highestSnr = 20.0;
    uint64_t seed = 1;
    std::vector<std::string> modes;  // family names; empty for every mode
    std::string alphabet = AlphabetLoader::locate();
    FadingOption fading;
    std::vector<std::string> carriers;  // HZ:DB each
};

// Writes `content` into the open file; its target is replaced only when the file is closed.
void writeAll(FileStream& file, const std::string& content) {
    // fwrite reports a failure by a short count, so the count is compared with the full size. An
    // empty text writes nothing and passes, as 0 equals 0.
    if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
        throw std::runtime_error("cannot write " + file.path() + ": " + std::strerror(errno));
    }
}

// Returns the whole file as one string, its bytes unchanged thanks to binary mode. An empty file
// gives an empty string: inserting its rdbuf sets failbit on content, but str() still works.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// No names means every mode. Otherwise the order is kept, and a name given twice is listed twice.
std::vector<ModeProfile> modesOf(const std::vector<std::string>& names) {
    if (names.empty()) {
        return BandGenerator::everyMode();
    }
    std::vector<ModeProfile> modes;
    for (const std::string& name : names) {
        modes.push_back(ModeProfile::named(name));
    }
    return modes;
}

// Draws a random plan, adds the chosen fading and carriers, renders it and writes the samples and
// the truth. Fading and carriers must be in the plan before render, and the truth is taken from
// that same finished plan.
void generate(const Generate& settings) {
    const AlphabetTables tables(settings.alphabet, "tallowave-band");
    const std::vector<ModeProfile> modes = modesOf(settings.modes);
    // The plan takes seconds. With the default 10 minutes and longest at 0, the band is 600 s and
    // the longest transmission 0.6 * 600 = 360 s.
    BandGenerator::Plan plan = BandGenerator::randomPlan(
        settings.signals, settings.minutes * 60.0,
        settings.longest > 0.0 ? settings.longest : 0.6 * settings.minutes * 60.0, settings.lowest,
        settings.highest, settings.spacing, settings.drift, settings.lowestSnr, settings.highestSnr,
        modes, settings.seed);
    plan.fading = settings.fading.chosen();
    for (const std::string& carrier : settings.carriers) {
        auto [frequency, level] = PairOption::numbersOf(carrier);
        plan.carriers.push_back({frequency, level});
    }
    // The plan was drawn with the seed itself and rendering gets the next one, so by default they
    // use 1 and 2.
    const std::vector<int16_t> samples = BandGenerator::render(plan, tables, settings.seed + 1);
    std::string text;
    // Six characters a sample is an estimate that saves regrowth, not a limit: -32768 and its
    // newline take seven, which line holds with room for the terminating null.
    text.reserve(samples.size() * 6);
    char line[16];
    for (int16_t sample : samples) {
        // snprintf fills line and returns the length without the null; both happen before append
        // reads the buffer.
        text.append(line,
                    static_cast<std::size_t>(std::snprintf(line, sizeof line, "%d\n", sample)));
    }
    // The band and its truth take the place of older ones together, once both are written.
    FileStream band = FileStream::openForWriting(settings.output);
    FileStream truth = FileStream::openForWriting(settings.output + ".truth.jsonl");
    writeAll(band, text);
    writeAll(truth, BandGenerator::truth(plan));
    band.close();
    truth.close();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Generates test bands for tallowave-decode and scores its output.",
                 "tallowave-band");
    // Exactly one of generate and score must be given.
    app.require_subcommand(1);
    // Options and callbacks hold references to these settings and to the two paths below, so they
    // are locals of main, which outlast the parsing.
    Generate settings;
    CLI::App* make = app.add_subcommand(
        "generate", "write a band as a waveform text file, with OUTPUT.truth.jsonl beside it");
    make->add_option("output", settings.output, "waveform text file")->required();
    make->add_option("--signals", settings.signals, "transmissions")->capture_default_str();
    make->add_option("--minutes", settings.minutes, "length of the band")->capture_default_str();
    make->add_option("--longest", settings.longest,
                     "longest transmission, s (default 0.6 of the band)");
    make->add_option("--lowest", settings.lowest, "Hz")->capture_default_str();
    make->add_option("--highest", settings.highest, "Hz")->capture_default_str();
    make->add_option("--spacing", settings.spacing,
                     "least distance at 31.25 baud, Hz (times the mean rate multiple of two "
                     "signals)")
        ->capture_default_str();
    make->add_option("--modes", settings.modes,
                     "modes drawn from, e.g. BPSK31,QPSK63,QPSK125R (default: all nine)")
        ->delimiter(',')
        ->check(ModeOption::validator());
    make->add_option("--drift", settings.drift, "largest drift, Hz per minute")
        ->capture_default_str();
    make->add_option("--lowest-snr", settings.lowestSnr, "dB in 2500 Hz")->capture_default_str();
    make->add_option("--highest-snr", settings.highestSnr, "dB in 2500 Hz")->capture_default_str();
    make->add_option("--seed", settings.seed, "seed of the plan and the noise")
        ->capture_default_str();
    make->add_option("--alphabet", settings.alphabet, "alphabet file")->capture_default_str();
    settings.fading.addTo(*make);
    // Each --carrier takes a single value, so in "--carrier 1000:10 band.txt" the file name
    // remains the positional output.
    make->add_option("--carrier", settings.carriers,
                     "add a steady carrier HZ:DB, DB in 2500 Hz against the noise; repeatable")
        ->check(PairOption::numbers(1.0, 5500.0, -60.0, 80.0))
        ->allow_extra_args(false);
    // Runs only if generate was named, after its options have been read and checked.
    make->callback([&] { generate(settings); });

    std::string truthPath;
    std::string decodedPath;
    CLI::App* score = app.add_subcommand("score", "compare tallowave-decode --json with the truth");
    score->add_option("truth", truthPath, "OUTPUT.truth.jsonl of generate")->required();
    score->add_option("decoded", decodedPath, "the decoder's JSON Lines")->required();
    // Both files are read whole before scoring, the truth as the first argument. If either cannot
    // be opened, readFile throws and no report is printed.
    score->callback(
        [&] { std::cout << BandScore(readFile(truthPath), readFile(decodedPath)).report(); });
    return runCommandLine(app, argc, argv);
}

// tallowave-chain: a test helper that runs one file through the receive chain at a fixed mode
// and centre, any rate of the family, and prints every character it decodes. Not installed.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/AlphabetLoader.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "tools/common/ModeOption.h"
#include "tools/common/NumberCheck.h"
#include "tools/common/Resampler.h"
#include "tools/common/RunCommandLine.h"
#include "tools/common/SampleClipper.h"
#include "tools/wav/AudioReader.h"

namespace {

// The initialisers double as the option defaults: main builds one of these before parsing, and
// capture_default_str reads the values from it for the help text. The alphabet is therefore
// located on every run, even when --alphabet then replaces it.
struct Arguments {
    std::string input;
    std::string mode = "BPSK31";
    int16_t centre = 1000;
    std::string alphabet = AlphabetLoader::locate();
};

// The whole audio file at 11025 Hz in 16-bit samples.
std::vector<int16_t> readAudio(const std::string& path) {
    AudioReader reader(path);
    std::vector<double> samples;
    std::vector<double> block;
    // Each pass reads the next block before the test, so the first empty block ends the loop and
    // an empty file leaves samples empty.
    for (reader.read(block, 65536); !block.empty(); reader.read(block, 65536)) {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    std::vector<double> resampled;
    // Audio already at the chain's rate skips the resampler altogether, so its values reach the
    // clipper unaltered.
    if (reader.sampleRate() == ModeProfile::sampleRate) {
        resampled.swap(samples);
    } else {
        Resampler resampler(reader.sampleRate(), ModeProfile::sampleRate);
        resampler.process(samples, resampled);
        resampler.finish(resampled);
    }
    SampleClipper clipper;
    std::vector<int16_t> rounded;
    for (double value : resampled) {
        rounded.push_back(clipper.toInt16(value));
    }
    return rounded;
}

void receive(const Arguments& arguments) {
    AlphabetTables tables(arguments.alphabet);
    // The parse result is dereferenced without a test, so the name must already have passed
    // ModeOption::validator() in main.
    TextReceiver receiver(*ModeOption::parse(arguments.mode), arguments.centre, tables);
    std::vector<TextReceiver::Character> characters;
    receiver.process(readAudio(arguments.input), characters);
    receiver.finish(characters);
    std::string text;
    for (const TextReceiver::Character& character : characters) {
        text.push_back(static_cast<char>(character.value));
    }
    // fwrite takes an explicit length, so a decoded zero byte is written like any other instead of
    // ending the text.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        throw std::runtime_error("cannot write to standard output");
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Runs an audio file through the receive chain at a fixed mode and centre and prints the "
        "text (a test helper).",
        "tallowave-chain");
    Arguments arguments;
    app.add_option("input", arguments.input, "audio file")->required();
    app.add_option("-m,--mode", arguments.mode, ModeOption::names)
        ->capture_default_str()
        ->check(ModeOption::validator());
    app.add_option("-c,--centre", arguments.centre, "centre frequency, Hz")
        ->capture_default_str()
        ->check(NumberCheck::centreFrequency());
    app.add_option("--alphabet", arguments.alphabet, "alphabet file")->capture_default_str();
    // CLI11 runs the callback once parsing and the checks have succeeded. The capture by reference
    // is what lets it see the parsed values instead of the defaults.
    app.callback([&] { receive(arguments); });
    return runCommandLine(app, argc, argv);
}

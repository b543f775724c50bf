// tallowave-encode: sends a text in any mode of the family as a waveform text file, audio or
// raw PCM.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "band/WaveformEncoder.h"
#include "common/ModeProfile.h"
#include "common/SafeOutputFile.h"
#include "driver/AlphabetTables.h"
#include "io/AudioReader.h"
#include "io/EncodedOutput.h"
#include "io/FileStream.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"

namespace {

struct Arguments {
    std::optional<std::string> text;  // the text itself
    std::optional<std::string> file;  // or a file holding it, "-" for standard input
    std::string mode = "BPSK31";
    bool reverse = false;
    EncodeSettings settings;
};

void addOptions(CLI::App& app, Arguments& arguments) {
    EncodeSettings& settings = arguments.settings;
    CLI::Option* text =
        app.add_option("text", arguments.text, "the text to send (default: standard input)");
    app.add_option("--file", arguments.file, "read the text from this file, - for standard input")
        ->excludes(text);
    app.add_option("-m,--mode", arguments.mode,
                   std::string(ModeOption::names) + "; without regard to case")
        ->capture_default_str()
        ->check(ModeOption::validator());
    app.add_flag("--reverse", arguments.reverse, "reverse QPSK (with a QPSK mode)");
    app.add_option("-c,--centre", settings.centre,
                   "centre frequency in Hz; a fractional one is reached by a fine frequency shift")
        ->capture_default_str()
        ->check(NumberCheck::decimal(NumberCheck::lowestCentre, NumberCheck::highestCentre));
    app.add_option("--level", settings.level, "peak level in dB below full scale")
        ->capture_default_str()
        ->check(NumberCheck::decimal(0.0, 120.0));
    app.add_option("--preamble", settings.preamble, "idle symbols before the text")
        ->capture_default_str()
        ->check(NumberCheck::whole(0, 100000));
    app.add_option("--postamble", settings.postamble, "idle symbols after the text")
        ->capture_default_str()
        ->check(NumberCheck::whole(0, 100000));
    app.add_option("--tail", settings.tail,
                   "symbols of steady carrier after the postamble, before the carrier fades")
        ->capture_default_str()
        ->check(NumberCheck::whole(0, 100000));
    app.add_option("-o,--output", settings.output,
                   "file to write, - for standard output: waveform text, or audio when the name "
                   "ends in an audio extension (.wav, .flac, ...)")
        ->capture_default_str();
    app.add_option("--rate", settings.rate,
                   "sample rate of audio or raw output in Hz (resampled if not 11025)")
        ->capture_default_str()
        ->check(NumberCheck::whole(AudioReader::lowestRate, AudioReader::highestRate));
    app.add_flag("--raw", settings.raw,
                 "write raw 16-bit little-endian mono PCM (| aplay -f S16_LE -r 11025)");
    app.add_option("--alphabet", settings.alphabet, "alphabet file")->capture_default_str();
}

std::string readAll(const std::string& path) {
    FileStream input = FileStream::openForReading(path);
    std::string text;
    char buffer[65536];
    while (size_t count = std::fread(buffer, 1, sizeof buffer, input.get())) {
        text.append(buffer, count);
    }
    if (std::ferror(input.get())) {
        throw std::runtime_error("cannot read " + input.path());
    }
    return text;
}

// Settles the mode and checks the options that only make sense together.
void settle(Arguments& arguments) {
    EncodeSettings& settings = arguments.settings;
    settings.mode = *ModeOption::parse(arguments.mode);
    if (arguments.reverse) {
        if (settings.mode.modulation == ModulationMode::Bpsk) {
            throw CLI::ValidationError("--reverse", "needs a QPSK mode");
        }
        settings.mode.modulation = ModulationMode::QpskReverse;
    }
    if (EncodedOutput::kindFor(settings) == EncodedOutput::Kind::Text &&
        settings.rate != ModeProfile::sampleRate) {
        throw CLI::ValidationError("--rate", "a waveform text file is always 11025 Hz");
    }
    if (settings.output != "-" && SafeOutputFile::sameFile(settings.output, settings.alphabet)) {
        throw std::runtime_error("will not write over the alphabet file " + settings.output);
    }
}

void encode(Arguments& arguments) {
    settle(arguments);
    const std::string text =
        arguments.text ? *arguments.text : readAll(arguments.file ? *arguments.file : "-");
    AlphabetTables tables(arguments.settings.alphabet, "tallowave-encode");
    WaveformEncoder encoder(arguments.settings, tables);
    std::unique_ptr<SampleSink> output = EncodedOutput::open(arguments.settings);
    SampleReport report = encoder.encode(text, *output);
    output->close();
    std::cerr << "tallowave-encode: " << arguments.settings.mode.name() << ", " << report.summary()
              << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Sends a text in any mode of the family (BPSK, QPSK and reverse QPSK at 31.25, 62.5 and "
        "125 baud) as a waveform text file, audio or raw PCM. With the defaults and a whole "
        "centre frequency its 31.25-baud waveform is the one tallowave -x writes.",
        "tallowave-encode");
    Arguments arguments;
    addOptions(app, arguments);
    app.callback([&] { encode(arguments); });
    return runCommandLine(app, argc, argv);
}

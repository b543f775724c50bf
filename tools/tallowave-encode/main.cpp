// tallowave-encode: sends a text in any mode of the family as a waveform text file, audio or
// raw PCM.

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "band/WaveformEncoder.h"
#include "common/ModeProfile.h"
#include "common/SafeOutputFile.h"
#include "driver/AlphabetTables.h"
#include "io/EncodedOutput.h"
#include "io/FileStream.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"

namespace {

// Turns a text into one transmitted signal. The command line fills a single struct: some options
// go straight into the encoder's settings, while others wait beside them as typed because their
// meaning depends on one another. A settling step then folds the waiting ones in and rejects
// combinations that make no sense, so it has to run before the alphabet is loaded or the output
// opened. After that the encoder pushes its samples into a sink chosen from the same settings. The
// closing report goes to standard error, which leaves standard output free for the samples.
struct Arguments {
    std::optional<std::string> text;  // the text itself
    std::optional<std::string> file;  // or a file holding it, "-" for standard input
    std::string mode = "BPSK31";
    bool reverse = false;
    std::string frame = "fldigi";
    // Empty means that the option was not given. A plain int could not tell that from an explicit
    // 0, which is a valid count for all three.
    std::optional<int> preamble;  // each instead of the frame's own
    std::optional<int> postamble;
    std::optional<int> tail;
    EncodeSettings settings;
};

// settle() looks the frame up with at(), which throws for an unknown key, so the keys here must be
// the spellings that the --frame option lets through.
const std::map<std::string, EncodeSettings::Frame> frames = {
    {"fldigi", EncodeSettings::fldigiFrame}, {"short", EncodeSettings::shortFrame}};

// Binds the options to fields by reference: the parser writes into arguments later, so the struct
// has to outlive the parse.
void addOptions(CLI::App& app, Arguments& arguments) {
    EncodeSettings& settings = arguments.settings;
    CLI::Option* text =
        app.add_option("text", arguments.text, "the text to send (default: standard input)");
    // Giving both a text and --file is refused by the parser, so encode() never has to choose
    // between them.
    app.add_option("--file", arguments.file, "read the text from this file, - for standard input")
        ->excludes(text);
    app.add_option("-m,--mode", arguments.mode,
                   std::string(ModeProfile::names) + "; without regard to case")
        ->capture_default_str()
        ->check(ModeOption::validator());
    app.add_flag("--reverse", arguments.reverse, "reverse QPSK (with a QPSK mode)");
    app.add_option("-c,--centre", settings.centre,
                   "centre frequency in Hz; a fractional one is reached by a fine frequency shift")
        ->capture_default_str()
        ->check(NumberCheck::centreFrequency());
    app.add_option("--level", settings.level, "peak level in dB below full scale")
        ->capture_default_str()
        ->check(NumberCheck::decimal(0.0, 120.0));
    const EncodeSettings::Frame& fldigi = EncodeSettings::fldigiFrame;
    const EncodeSettings::Frame& brief = EncodeSettings::shortFrame;
    // This has to be a transform and not a check, because it rewrites what was typed to the key of
    // the map: "SHORT" passes without regard to case and arrives in settle() as "short".
    app.add_option("--frame", arguments.frame,
                   "fldigi: the frame fldigi decodes exactly in every mode (" +
                       std::to_string(fldigi.preamble) + " idle symbols, the text, " +
                       std::to_string(fldigi.postamble) + " idle, " + std::to_string(fldigi.tail) +
                       " of steady carrier); short: tallowave -x's frame (" +
                       std::to_string(brief.preamble) + " idle, the text, " +
                       std::to_string(brief.postamble) +
                       " idle), whose 31.25-baud waveform at a whole centre is the one "
                       "tallowave -x writes")
        ->capture_default_str()
        ->transform(CLI::IsMember(frames, CLI::ignore_case));
    app.add_option("--preamble", arguments.preamble,
                   "idle symbols before the text, instead of "
                   "the frame's")
        ->transform(NumberCheck::whole(0, EncodeSettings::mostSymbols));
    app.add_option("--postamble", arguments.postamble,
                   "idle symbols after the text, instead of the frame's")
        ->transform(NumberCheck::whole(0, EncodeSettings::mostSymbols));
    app.add_option("--tail", arguments.tail,
                   "symbols of steady carrier after the postamble, before the carrier fades, "
                   "instead of the frame's")
        ->transform(NumberCheck::whole(0, EncodeSettings::mostSymbols));
    app.add_option("-o,--output", settings.output,
                   "file to write, - for standard output: waveform text, or audio when the name "
                   "ends in an audio extension (.wav, .flac, ...)")
        ->capture_default_str();
    app.add_option("--rate", settings.rate,
                   "sample rate of audio or raw output in Hz (resampled if not " +
                       std::to_string(ModeProfile::sampleRate) + ")")
        ->capture_default_str()
        ->transform(NumberCheck::audioRate());
    app.add_flag("--raw", settings.raw,
                 "write raw 16-bit little-endian mono PCM (| aplay -f S16_LE -r " +
                     std::to_string(ModeProfile::sampleRate) + ")");
    app.add_option("--alphabet", settings.alphabet, "alphabet file")->capture_default_str();
}

// Reads the whole input into memory, byte for byte, so a newline at the end of the file is part of
// the text too.
std::string readAll(const std::string& path) {
    FileStream input = FileStream::openForReading(path);
    std::string text;
    char buffer[65536];
    while (size_t count = std::fread(buffer, 1, sizeof buffer, input.get())) {
        text.append(buffer, count);
    }
    // fread returns 0 both at the end of the input and on a failure, so only this test keeps a
    // broken read from passing as a shorter text.
    if (std::ferror(input.get())) {
        throw std::runtime_error("cannot read " + input.path());
    }
    return text;
}

// Settles the mode and checks the options that only make sense together.
void settle(Arguments& arguments) {
    EncodeSettings& settings = arguments.settings;
    settings.mode = ModeProfile::named(arguments.mode);
    // The frame has to be set before the three counts below, which fall back on what it left in
    // the settings. With --frame short --tail 5, the preamble and postamble stay those of the
    // short frame and only the tail becomes 5.
    settings.useFrame(frames.at(arguments.frame));
    settings.preamble = arguments.preamble.value_or(settings.preamble);
    settings.postamble = arguments.postamble.value_or(settings.postamble);
    settings.tail = arguments.tail.value_or(settings.tail);
    // Applied on top of the mode looked up above, so that call must come first: it replaces the
    // whole profile and would undo the change.
    if (arguments.reverse) {
        if (settings.mode.modulation == ModulationMode::Bpsk) {
            throw CLI::ValidationError("--reverse", "needs a QPSK mode");
        }
        settings.mode.modulation = ModulationMode::QpskReverse;
    }
    // What kind of output is written follows from the settings, so they must be filled in by now.
    // Naming the standard rate explicitly is accepted for text, since only a different one is
    // refused.
    if (EncodedOutput::kindFor(settings) == EncodedOutput::Kind::Text &&
        settings.rate != ModeProfile::sampleRate) {
        throw CLI::ValidationError("--rate", "a waveform text file is always " +
                                                 std::to_string(ModeProfile::sampleRate) + " Hz");
    }
    // "-" stands for standard output and not for a file of that name, so it is not compared.
    if (settings.output != "-" && SafeOutputFile::sameFile(settings.output, settings.alphabet)) {
        throw std::runtime_error("will not write over the alphabet file " + settings.output);
    }
}

void encode(Arguments& arguments) {
    settle(arguments);
    // The text is read completely before the output is opened, so an input that cannot be read
    // ends the program without touching the output.
    const std::string text =
        arguments.text ? *arguments.text : readAll(arguments.file ? *arguments.file : "-");
    AlphabetTables tables(arguments.settings.alphabet, "tallowave-encode");
    WaveformEncoder encoder(arguments.settings, tables);
    std::unique_ptr<SampleSink> output = EncodedOutput::open(arguments.settings);
    SampleReport report = encoder.encode(text, *output);
    // Closed before the counts are taken, so that they cover anything the sink still writes while
    // closing.
    output->close();
    // The sample count is replaced by the sink's, since resampling can make it differ from what
    // the encoder produced. Clipping can occur on both sides, so those counts add up: 2 in the
    // encoder and 3 in the sink are reported as 5.
    report.samples = output->samplesWritten();
    report.clipped += output->samplesClipped();
    std::cerr << "tallowave-encode: " << arguments.settings.mode.name() << ", " << report.summary()
              << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Sends a text in any mode of the family (BPSK, QPSK and reverse QPSK at 31.25, 62.5 and "
        "125 baud) as a waveform text file, audio or raw PCM, in a frame fldigi decodes "
        "exactly. With --frame short and a whole centre frequency its 31.25-baud waveform is "
        "the one tallowave -x writes.",
        "tallowave-encode");
    Arguments arguments;
    addOptions(app, arguments);
    // Runs only after the options have been parsed, yet still inside the parse, so a
    // CLI::ValidationError from settle() leaves it just as one from a malformed option does.
    app.callback([&] { encode(arguments); });
    return runCommandLine(app, argc, argv);
}

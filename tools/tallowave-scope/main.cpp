// tallowave-scope: draws a waveform text file as the receiver sees it, in one PNG picture.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "io/FileStream.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"
#include "io/TextSampleReader.h"
#include "plot/AudioWaterfall.h"
#include "plot/ScopePicture.h"
#include "plot/SymbolRecorder.h"

namespace {

struct Arguments {
    std::string input;               // waveform text file, or "-"
    std::string output;              // PNG file to write, or "-"
    int16_t centreFrequency = 1000;  // Hz, 17 .. 5496
    std::string mode = "B";          // as typed
};

// Streams the input through both analyses, a block at a time, so that memory stays bounded
// for any length.
void draw(const Arguments& arguments) {
    const double sampleRate = TextSampleReader::sampleRate;
    AudioWaterfall audio(sampleRate);
    SymbolRecorder receiver;
    FileStream file = FileStream::openForReading(arguments.input);
    TextSampleReader reader(file.get(), file.path());
    std::vector<int16_t> block(65536);
    const ModeProfile mode = *ModeOption::parse(arguments.mode);
    receiver.listen(mode, arguments.centreFrequency, [&] {
        std::span<const int16_t> samples(block.data(), reader.read(block));
        audio.add(samples);
        return samples;
    });
    audio.finish();
    std::string name = arguments.input == "-"
                           ? std::string("standard input")
                           : std::filesystem::path(arguments.input).filename().string();
    ScopePicture picture({name, mode, arguments.centreFrequency, sampleRate}, audio, receiver);
    picture.writePng(arguments.output);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Draws a tallowave waveform text file in one PNG picture: a waterfall of the whole audio "
        "band, the receiver's own close-up waterfall around the centre frequency (one row per "
        "symbol; 500 Hz wide at 31.25 baud, 1000 Hz at 62.5, 2000 Hz at 125), and the "
        "constellation of the symbol vectors the decoder received together with their phase "
        "change per symbol and the decision regions.",
        "tallowave-scope");
    Arguments arguments;
    app.add_option("input", arguments.input, "waveform text file to read, - for standard input")
        ->required();
    app.add_option("-c,--centre", arguments.centreFrequency,
                   "centre frequency the receiver is tuned to, Hz")
        ->capture_default_str()
        ->check(NumberCheck::centreFrequency());
    app.add_option("-m,--mode", arguments.mode, ModeOption::names)
        ->check(ModeOption::validator())
        ->default_str("B");
    app.add_option("-o,--output", arguments.output,
                   "PNG file to write, - for standard output (not a terminal)")
        ->required();
    app.callback([&] { draw(arguments); });
    return runCommandLine(app, argc, argv);
}

// tallowave-scope: draws a waveform text file or audio as the receiver sees it, in one PNG
// picture.

#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "channel/FrequencyShifter.h"
#include "common/ModeProfile.h"
#include "io/InputSource.h"
#include "io/ModeOption.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"
#include "io/SampleClipper.h"
#include "plot/AudioWaterfall.h"
#include "plot/ScopePicture.h"
#include "plot/SymbolRecorder.h"

namespace {

// Runs one input through two analyses and puts both into a single picture. The receiver drives the
// work: it pulls samples through a callback, which reads a block, feeds the waterfall of the whole
// band and hands back what the receiver is to hear. With a fractional centre only the receiver's
// copy is shifted, so the waterfall still shows the audio as it came. Once the receiver has
// stopped asking, the waterfall is finished and the picture is drawn from both.
struct Arguments {
    std::string input;                // waveform text file, or "-"
    std::string output;               // PNG file to write, or "-"
    double centreFrequency = 1000.0;  // Hz, 17 .. 5496
    std::string mode = "B";           // as typed
};

// Streams the input through both analyses, a block at a time, so that memory stays bounded
// for any length.
// The receiver tunes to whole hertz; a fractional centre moves the signal down onto the whole
// one below it, for the receiver only.
void draw(const Arguments& arguments) {
    const double sampleRate = ModeProfile::sampleRate;
    AudioWaterfall audio(sampleRate);
    SymbolRecorder receiver;
    InputSource input(arguments.input, std::nullopt);
    const double whole = std::floor(arguments.centreFrequency);
    std::optional<FrequencyShifter> shifter;
    // A centre of 1000.4 Hz gives a whole one of 1000 and a shift of -0.4 Hz. A whole centre
    // leaves the shifter empty, and the samples then reach the receiver without a second
    // conversion.
    if (arguments.centreFrequency != whole) {
        shifter.emplace(whole - arguments.centreFrequency, sampleRate);
    }
    SampleClipper clipper;
    std::vector<float> block;
    std::vector<double> tuned;
    // These two buffers live outside the callback because the span it returns points into one of
    // them; the next call overwrites it.
    std::vector<int16_t> samples;
    std::vector<int16_t> heard;
    const ModeProfile mode = ModeProfile::named(arguments.mode);
    // The return type is spelled out because the lambda would otherwise return a copy of the
    // vector, and a span taken from that copy would outlive it.
    receiver.listen(mode, static_cast<int16_t>(whole), [&]() -> std::span<const int16_t> {
        heard.clear();
        // The shifter may give nothing yet for a block, and an empty span would look like the end
        // of the input, so reading goes on until there is something to hear or the input has
        // ended.
        do {
            input.read(block, 65536);
            samples.clear();
            for (float sample : block) {
                samples.push_back(clipper.toInt16(sample));
            }
            audio.add(samples);
            if (!shifter) {
                return samples;
            }
            tuned.clear();
            shifter->process(std::vector<double>(block.begin(), block.end()), tuned);
            // An empty block is the end of the input. What the shifter still holds goes out now,
            // and dropping the shifter ends the loop; the next call reads nothing, skips the
            // shifting and returns an empty span.
            if (block.empty()) {
                shifter->finish(tuned);
                shifter.reset();
            }
            for (double value : tuned) {
                heard.push_back(clipper.toInt16(value));
            }
        } while (heard.empty() && shifter);
        return heard;
    });
    // Has to wait until listen() returns, because the waterfall is fed from inside its callback.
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
        "Draws a tallowave waveform text file or audio in one PNG picture: a waterfall of the "
        "whole audio band, the receiver's own close-up waterfall around the centre frequency "
        "(one row per symbol; 500 Hz wide at 31.25 baud, 1000 Hz at 62.5, 2000 Hz at 125), and "
        "the constellation of the symbol vectors the decoder received together with their "
        "phase change per symbol and the decision regions.",
        "tallowave-scope");
    Arguments arguments;
    app.add_option("input", arguments.input,
                   "waveform text file or audio (any format libsndfile reads) to read, - for "
                   "standard input")
        ->required();
    app.add_option("-c,--centre", arguments.centreFrequency,
                   "centre frequency the receiver is tuned to, Hz (fractional)")
        ->capture_default_str()
        ->check(NumberCheck::centreFrequency());
    app.add_option("-m,--mode", arguments.mode, ModeProfile::names)
        ->check(ModeOption::validator())
        ->default_str("B");
    app.add_option("-o,--output", arguments.output,
                   "PNG file to write, - for standard output (not a terminal)")
        ->required();
    app.callback([&] { draw(arguments); });
    return runCommandLine(app, argc, argv);
}

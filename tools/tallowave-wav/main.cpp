// tallowave-wav: converts between the waveform text format and audio files.

#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "common/ModeProfile.h"
#include "io/AudioReader.h"
#include "io/AudioToText.h"
#include "io/NumberCheck.h"
#include "io/RunCommandLine.h"
#include "io/TextSampleReader.h"
#include "io/TextToAudio.h"

namespace {

// Converts between waveform text and audio, with one subcommand for each direction. Both bind the
// same pair of paths, which works because exactly one subcommand must be given. The callback of
// the chosen one does the conversion once the options are parsed. It reports on standard error, so
// that the converted data can go to standard output.
struct Paths {
    std::string input;   // file to read, or "-"
    std::string output;  // file to write, or "-"
};

// Positional arguments are filled in the order in which they are added, so the input has to come
// before the output.
void addPaths(CLI::App& command, Paths& paths, const std::string& inputKind,
              const std::string& outputKind) {
    command.add_option("input", paths.input, inputKind + " to read, - for standard input")
        ->required();
    command.add_option("output", paths.output, outputKind + " to write, - for standard output")
        ->required();
}

// The callback keeps references to paths and rate and runs long after this function has returned,
// so both must belong to the caller.
void addToAudio(CLI::App& app, Paths& paths, int& rate) {
    CLI::App* command = app.add_subcommand(
        "to-audio",
        "Write a waveform text file as mono 16-bit audio; the format follows the output's "
        "extension (.wav, .flac, .ogg, ...), and - writes WAV");
    addPaths(*command, paths, "waveform text file", "audio file");
    command
        ->add_option("--rate", rate,
                     "sample rate of the audio in Hz (resampled if not " +
                         std::to_string(ModeProfile::sampleRate) + ")")
        ->capture_default_str()
        ->transform(NumberCheck::audioRate());
    command->callback([&] {
        // The converter is built inside the callback so that it gets the parsed rate; built
        // outside, it would take the default.
        SampleReport report = TextToAudio(rate).run(paths.input, paths.output);
        std::cerr << "tallowave-wav: " << report.summary() << "\n";
    });
}

// There is no rate option in this direction, because waveform text has one fixed rate.
void addFromAudio(CLI::App& app, Paths& paths) {
    CLI::App* command = app.add_subcommand(
        "from-audio",
        "Read any audio file libsndfile reads (WAV, FLAC, OGG, ...; any channel count, rates "
        "from " +
            std::to_string(ModeProfile::lowestAudioRate) + " to " +
            std::to_string(ModeProfile::highestAudioRate) +
            " Hz) and write it as a waveform text file at " +
            std::to_string(ModeProfile::sampleRate) + " Hz, mono, 16-bit");
    addPaths(*command, paths, "audio file", "waveform text file");
    command->callback([&] {
        SampleReport report = AudioToText().run(paths.input, paths.output);
        std::cerr << "tallowave-wav: " << report.summary() << "\n";
    });
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Converts between tallowave's waveform text format (one 16-bit sample per line, " +
                     std::to_string(ModeProfile::sampleRate) +
                     " samples per second) and audio files.",
                 "tallowave-wav");
    // Exactly one: none would leave nothing to do, and two would compete for the same paths.
    app.require_subcommand(1);
    Paths paths;
    int rate = TextSampleReader::sampleRate;
    addToAudio(app, paths, rate);
    addFromAudio(app, paths);
    return runCommandLine(app, argc, argv);
}

#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ModulationMode.h"

// The five settings a run is started with.
struct RunSettings {
    const char* fileName = "PSK.TXT";        // waveform file, written or read
    const char* phrase = "This is a test.";  // text to transmit
    int16_t centreFrequency = 1000;          // Hz, as given (0 and negative values included)
    bool transmit = false;                   // set by an x option; otherwise the run receives
    ModulationMode mode = ModulationMode::Bpsk;
};

// Scans the command line from left to right into the run settings. No argument error stops the
// program: a problem is reported in one line, the setting keeps its value and the run starts.
class CommandLine {
  public:
    explicit CommandLine(std::FILE* messages = stdout) : out(messages) {}

    // Prints the usage text or the version, or the summary and then runs; returns the exit
    // status.
    int run(int argc, const char* const* argv);
    // The settings that the arguments after the program name select, with their messages.
    RunSettings scan(int argc, const char* const* argv);

  private:
    void scanModeLetters(const char* argument);
    void takePhrase(int argc, const char* const* argv, int& position);
    void printSummary() const;

    std::FILE* out;
    RunSettings settings;
};

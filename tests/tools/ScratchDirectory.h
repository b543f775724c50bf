#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

// A temporary directory for one test, removed with everything in it afterwards, with helpers
// to write and read waveform text files and to run commands inside it.
class ScratchDirectory {
  public:
    struct Result {
        int status;          // exit status of the command, -1 if it did not exit normally
        std::string output;  // what it wrote to standard output
        std::string errors;  // what it wrote to standard error
    };

    std::string path(const std::string& name) const;  // a file name inside the directory

    void writeText(const std::string& name, const std::string& text) const;
    std::string readText(const std::string& name) const;
    void writeSamples(const std::string& name, const std::vector<int16_t>& samples) const;
    std::vector<int16_t> readSamples(const std::string& name) const;

    // Runs a shell command line with the directory as working directory.
    Result run(const std::string& command) const;

    // A command line that must fail, and what its standard error must then contain.
    struct Failure {
        const char* arguments;  // after the program
        const char* message;    // expected in standard error
    };
    // Runs `program` with each failure's arguments: each must exit nonzero and explain itself.
    void expectFailures(const std::string& program, const std::vector<Failure>& failures) const;

  private:
    TempDir directory;
};

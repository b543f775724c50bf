#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A temporary directory for one test, removed with everything in it afterwards, with helpers
// to write and read waveform text files and to run commands inside it.
class ScratchDirectory {
  public:
    struct Result {
        int status;          // exit status of the command, -1 if it did not exit normally
        std::string output;  // what it wrote to standard output
        std::string errors;  // what it wrote to standard error
    };

    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    std::string path(const std::string& name) const;  // a file name inside the directory

    void writeText(const std::string& name, const std::string& text) const;
    std::string readText(const std::string& name) const;
    void writeSamples(const std::string& name, const std::vector<int16_t>& samples) const;
    std::vector<int16_t> readSamples(const std::string& name) const;

    // Runs a shell command line with the directory as working directory.
    Result run(const std::string& command) const;

  private:
    std::filesystem::path root;
};

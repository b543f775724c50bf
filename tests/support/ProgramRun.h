#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What one run of the real executable printed, and its exit status.
struct ProgramResult {
    std::string output;  // standard output
    std::string errors;  // standard error, where a sanitizer or a crash would report
    int status = -1;     // exit status, or -1 if the program did not exit normally
};

// Runs the built tallowave with `arguments` in the working directory `directory`.
ProgramResult runTallowave(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory);
// Runs `executable` in the same way.
ProgramResult runProgram(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory);

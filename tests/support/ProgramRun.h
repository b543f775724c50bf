#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What one run of the real executable printed, and its exit status.
struct ProgramResult {
    std::string output;  // standard output
    std::string errors;  // standard error, where a sanitizer or a crash would report
    int status = -1;     // exit status; 128 + the signal's number if a signal ended the program
};

// How the program runs, besides its arguments.
struct RunOptions {
    // Largest size in bytes a file may be written to; a write beyond fails (SIGXFSZ is ignored)
    // or, with fileSizeSignal, ends the program with SIGXFSZ, as a shell's `ulimit -f` does.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool fileSizeSignal = false;
    // A file that standard output goes to instead of the captured pipe (/dev/full, say); a
    // relative name is taken in the working directory. Appended to, as by `>>`, with
    // appendStandardOutput.
    std::string standardOutput;
    bool appendStandardOutput = false;
    // Bytes of standard output read before the pipe is closed, as `head -c` does; SIGPIPE is
    // then ignored in the program, so that its writes fail with EPIPE instead.
    size_t outputRead = std::string::npos;
    // Standard output is a pseudo-terminal (in raw mode, so that bytes arrive unchanged).
    bool onTerminal = false;
    // Runs a copy of tallowave kept in a folder of its own, with no installed alphabet beside it
    // (the build tree has one): only an alphabet in the working directory is found.
    bool withoutInstalledAlphabet = false;
    // Called with the program's process id and working directory while it runs (to send it a
    // signal, say).
    std::function<void(pid_t program, const std::filesystem::path& directory)> whileRunning;
};

// Runs `executable` with `arguments` in the working directory `directory`.
ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory, const RunOptions& options = {});

// Runs the built tallowave with `arguments` in the working directory `directory`.
ProgramResult runTallowave(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, const RunOptions& options = {});

#include "support/ProgramRun.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace {

std::string drain(int descriptor, size_t most = std::string::npos) {
    std::string text;
    std::array<char, 4096> chunk;
    ssize_t got = 0;
    while (text.size() < most &&
           (got = read(descriptor, chunk.data(), std::min(chunk.size(), most - text.size()))) > 0) {
        text.append(chunk.data(), static_cast<size_t>(got));
    }
    return text;
}

// The emulator's command words, then the program's path: a program built for another processor
// runs under the emulator, as the tests themselves do.
std::vector<std::string> programCommand(const std::string& executable) {
    std::vector<std::string> words;
    std::istringstream emulator(TALLOWAVE_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(executable);
    return words;
}

// Where the program's standard output goes: the end it writes to and the end read here.
struct OutputChannel {
    int programEnd = -1;
    int readEnd = -1;  // -1 when the output goes to a file
};

bool openChannel(const RunOptions& options, const std::filesystem::path& directory,
                 OutputChannel& channel) {
    if (!options.standardOutput.empty()) {
        const int append = options.appendStandardOutput ? O_APPEND : 0;
        channel.programEnd =
            open((directory / options.standardOutput).c_str(), O_WRONLY | O_CLOEXEC | append);
        return channel.programEnd >= 0;
    }
    if (options.onTerminal) {
        struct termios raw = {};
        cfmakeraw(&raw);
        return openpty(&channel.readEnd, &channel.programEnd, nullptr, &raw, nullptr) == 0;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    channel.readEnd = ends[0];
    channel.programEnd = ends[1];
    return true;
}

[[noreturn]] void execute(std::vector<char*>& argv, const std::filesystem::path& directory,
                          const RunOptions& options, const OutputChannel& channel, int errors) {
    dup2(channel.programEnd, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    if (channel.readEnd >= 0) {
        close(channel.readEnd);
    }
    close(channel.programEnd);
    std::signal(SIGPIPE, options.outputRead != std::string::npos ? SIG_IGN : SIG_DFL);
    // A program that a signal ends leaves no core file in the working directory.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit != RLIM_INFINITY) {
        std::signal(SIGXFSZ, options.fileSizeSignal ? SIG_DFL : SIG_IGN);
        struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (chdir(directory.c_str()) == 0) {
        execvp(argv[0], argv.data());
    }
    _exit(127);
}

}  // namespace

// Standard error goes to an unnamed temporary file, so that reading standard output to its end
// can never block on a full second pipe.
ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory, const RunOptions& options) {
    std::vector<std::string> storage = programCommand(executable);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    ProgramResult result;
    std::FILE* errors = std::tmpfile();
    OutputChannel channel;
    if (errors == nullptr || !openChannel(options, directory, channel)) {
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        execute(argv, directory, options, channel, fileno(errors));
    }
    close(channel.programEnd);
    {
        std::jthread watcher;
        if (options.whileRunning) {
            watcher = std::jthread(options.whileRunning, child, directory);
        }
        if (channel.readEnd >= 0) {
            // A terminal reports EIO, not the end of the file, once the program has closed it.
            result.output = drain(channel.readEnd, options.outputRead);
            close(channel.readEnd);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(fileno(errors), 0, SEEK_SET);
    result.errors = drain(fileno(errors));
    std::fclose(errors);
    return result;
}

ProgramResult runTallowave(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, const RunOptions& options) {
    if (options.withoutInstalledAlphabet) {
        // One copy for the whole test program, removed with its folder at exit.
        static const TempDir alone;
        static const std::filesystem::path copy = [] {
            std::filesystem::create_directory(alone / "bin");
            std::filesystem::copy_file(TALLOWAVE_EXECUTABLE, alone / "bin/tallowave");
            return alone / "bin/tallowave";
        }();
        return runProgram(copy, arguments, directory, options);
    }
    return runProgram(TALLOWAVE_EXECUTABLE, arguments, directory, options);
}

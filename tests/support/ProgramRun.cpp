#include "support/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace {

std::string drain(int descriptor) {
    std::string text;
    std::array<char, 4096> chunk;
    ssize_t got = 0;
    while ((got = read(descriptor, chunk.data(), chunk.size())) > 0) {
        text.append(chunk.data(), static_cast<size_t>(got));
    }
    return text;
}

// The emulator's command words, then the program's path: a program built for another processor
// runs under the emulator, as the tests themselves do.
std::vector<std::string> programCommand(const std::filesystem::path& executable) {
    std::vector<std::string> words;
    std::istringstream emulator(TALLOWAVE_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(executable.string());
    return words;
}

}  // namespace

// Standard error goes to an unnamed temporary file, so that reading standard output to its end
// can never block on a full second pipe.
ProgramResult runTallowave(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory) {
    return runProgram(TALLOWAVE_EXECUTABLE, arguments, directory);
}

ProgramResult runProgram(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory) {
    std::vector<std::string> storage = programCommand(executable);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    ProgramResult result;
    std::FILE* errors = std::tmpfile();
    int pipeEnds[2];
    if (errors == nullptr || pipe(pipeEnds) != 0) {
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(fileno(errors), STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(directory.c_str()) == 0) {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }
    close(pipeEnds[1]);
    result.output = drain(pipeEnds[0]);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    lseek(fileno(errors), 0, SEEK_SET);
    result.errors = drain(fileno(errors));
    std::fclose(errors);
    return result;
}

#include "support/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>

ProgramResult runTallowave(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory) {
    std::vector<std::string> storage{TALLOWAVE_EXECUTABLE};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(directory.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    close(pipeEnds[1]);
    ProgramResult result;
    std::array<char, 4096> chunk;
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0) {
        result.output.append(chunk.data(), static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

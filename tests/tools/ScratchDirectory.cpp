/*
 * Keeps a test's files in one directory and runs shell commands there. A run captures the
 * command's output and errors in two files beside the test's own and reads them back, so each run
 * overwrites those of the last. The table check for failures is built on such runs.
 */
#include "ScratchDirectory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string ScratchDirectory::path(const std::string& name) const {
    return (directory / name).string();
}

void ScratchDirectory::writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
}

std::string ScratchDirectory::readText(const std::string& name) const {
    // A missing or empty file gives an empty string.
    std::ostringstream text;
    text << std::ifstream(path(name), std::ios::binary).rdbuf();
    return text.str();
}

void ScratchDirectory::writeSamples(const std::string& name,
                                    const std::vector<int16_t>& samples) const {
    std::ofstream file(path(name), std::ios::binary);
    for (int16_t sample : samples) {
        file << sample << '\n';
    }
}

std::vector<int16_t> ScratchDirectory::readSamples(const std::string& name) const {
    std::ifstream file(path(name));
    std::vector<int16_t> samples;
    int value;
    // Stops at the end or at the first text that isn't an integer.
    while (file >> value) {
        samples.push_back(static_cast<int16_t>(value));
    }
    return samples;
}

ScratchDirectory::Result ScratchDirectory::run(const std::string& command) const {
    // The braces make the redirections cover every command in a list such as "cp a b && c"; a
    // redirection inside the command still wins.
    std::string line = "cd '" + directory.path().string() + "' && { " + command +
                       " ; } > .command-output 2> .command-errors";
    int raw = std::system(line.c_str());
    // A shell that didn't exit normally gives -1.
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, readText(".command-output"), readText(".command-errors")};
}

void ScratchDirectory::expectFailures(const std::string& program,
                                      const std::vector<Failure>& failures) const {
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.arguments);
        Result result = run(program + " " + failure.arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.errors.find(failure.message), std::string::npos) << result.errors;
    }
}

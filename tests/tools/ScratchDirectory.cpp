#include "ScratchDirectory.h"

#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowave-tools-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    root = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDirectory::path(const std::string& name) const {
    return (root / name).string();
}

void ScratchDirectory::writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
}

std::string ScratchDirectory::readText(const std::string& name) const {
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
    while (file >> value) {
        samples.push_back(static_cast<int16_t>(value));
    }
    return samples;
}

ScratchDirectory::Result ScratchDirectory::run(const std::string& command) const {
    std::string line =
        "cd '" + root.string() + "' && { " + command + " ; } > .command-output 2> .command-errors";
    int raw = std::system(line.c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, readText(".command-output"), readText(".command-errors")};
}

#include "io/AudioReader.h"

#include <unistd.h>
#include <stdexcept>

namespace {

constexpr double fullScale = 32768.0;  // libsndfile scales 16-bit samples into [-1, 1)

std::string name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) {
    file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                       : sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read audio from " + name(path) + ": " +
                                 sf_strerror(nullptr));
    }
    if (info.samplerate < lowestRate || info.samplerate > highestRate) {
        sf_close(file);
        throw RateRefused("cannot read audio from " + name(path) + ": its sample rate of " +
                          std::to_string(info.samplerate) + " Hz is outside " +
                          std::to_string(lowestRate) + " to " + std::to_string(highestRate) +
                          " Hz");
    }
}

AudioReader::~AudioReader() {
    sf_close(file);
}

void AudioReader::read(std::vector<double>& block, size_t frames) {
    size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(frames * width);
    sf_count_t got = sf_readf_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    block.resize(static_cast<size_t>(got));
    for (size_t frame = 0; frame < block.size(); ++frame) {
        double sum = 0.0;
        for (size_t channel = 0; channel < width; ++channel) {
            sum += interleaved[frame * width + channel];
        }
        block[frame] = sum / static_cast<double>(width) * fullScale;
    }
}

/*
 * Opens a file or standard input through libsndfile and averages each frame's channels into one
 * scaled double.
 */
#include "tools/wav/AudioReader.h"

#include <unistd.h>
#include <stdexcept>

namespace {

constexpr double fullScale = 32768.0;  // libsndfile scales 16-bit samples into [-1, 1)

}  // namespace

AudioReader::AudioReader(const std::string& path) {
    // SF_FALSE keeps sf_close from closing the standard input descriptor.
    file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                       : sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::string name = path == "-" ? "standard input" : path;
        // There is no handle to ask, so the null argument fetches the error of the failed open.
        throw std::runtime_error("cannot read audio from " + name + ": " + sf_strerror(nullptr));
    }
}

AudioReader::~AudioReader() {
    sf_close(file);
}

void AudioReader::read(std::vector<double>& block, size_t frames) {
    size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(frames * width);
    // Counts frames, not single samples, so a short read shrinks the block.
    sf_count_t got = sf_readf_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    block.resize(static_cast<size_t>(got));
    for (size_t frame = 0; frame < block.size(); ++frame) {
        double sum = 0.0;
        for (size_t channel = 0; channel < width; ++channel) {
            sum += interleaved[frame * width + channel];
        }
        // Stereo 0.5 and -0.25 average to 0.125, giving 4096.
        block[frame] = sum / static_cast<double>(width) * fullScale;
    }
}

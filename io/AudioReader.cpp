/*
 * Opens an audio file or standard input through libsndfile and hands it out in blocks of mono
 * samples. The constructor either ends with an open file whose rate is accepted, or releases what
 * it holds and throws. Successive reads continue through the file, with interleaved as the reused
 * buffer that holds all channels until they are averaged into the caller's block.
 */
#include "io/AudioReader.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/ModeProfile.h"
#include "io/SoundFileReason.h"

namespace {

constexpr double fullScale = 32768.0;  // libsndfile scales 16-bit samples into [-1, 1)

std::string name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

}  // namespace

AudioReader::AudioReader(const std::string& path, const std::string& shownAs) {
    const std::string shown = shownAs.empty() ? name(path) : shownAs;
    // The file is opened here so that a missing or unreadable one is told in the system's own
    // words; libsndfile reads the descriptor, which is closed with the reader.
    descriptor = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("cannot read " + shown + ": " + std::strerror(errno));
    }
    // SF_FALSE keeps sf_close from closing the descriptor, so this class closes it itself, after
    // sf_close.
    file = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        closeDescriptor();
        throw std::runtime_error("cannot read audio from " + shown + ": " +
                                 SoundFileReason::of(nullptr));
    }
    constexpr int lowestRate = ModeProfile::lowestAudioRate;
    constexpr int highestRate = ModeProfile::highestAudioRate;
    if (info.samplerate < lowestRate || info.samplerate > highestRate) {
        // The destructor does not run for a constructor that throws, so both handles are released
        // here.
        sf_close(file);
        closeDescriptor();
        throw RateRefused("cannot read audio from " + shown + ": its sample rate of " +
                          std::to_string(info.samplerate) + " Hz is outside " +
                          std::to_string(lowestRate) + " to " + std::to_string(highestRate) +
                          " Hz");
    }
}

AudioReader::~AudioReader() {
    sf_close(file);
    closeDescriptor();
}

void AudioReader::closeDescriptor() {
    if (descriptor != STDIN_FILENO) {
        close(descriptor);
    }
}

void AudioReader::read(std::vector<double>& block, size_t frames) {
    size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(frames * width);
    sf_count_t got = sf_readf_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    // Near the end got is smaller than frames; at the end it is 0, which leaves the block empty.
    block.resize(static_cast<size_t>(got));
    for (size_t frame = 0; frame < block.size(); ++frame) {
        double sum = 0.0;
        for (size_t channel = 0; channel < width; ++channel) {
            sum += interleaved[frame * width + channel];
        }
        // Stereo values 0.5 and 0.25 average to 0.375, which becomes 12288.
        block[frame] = sum / static_cast<double>(width) * fullScale;
    }
}

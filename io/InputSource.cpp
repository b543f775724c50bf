#include "io/InputSource.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int outputRate = TextSampleReader::sampleRate;
constexpr int lowestRate = AudioReader::lowestRate;
constexpr int highestRate = AudioReader::highestRate;

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The length of an audio file in frames, as libsndfile sees it.
double audioFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return 0.0;
    }
    sf_close(file);
    return static_cast<double>(info.frames);
}

}  // namespace

InputSource::InputSource(const std::string& path, std::optional<int> raw) : rawRate(raw) {
    int rate = outputRate;
    if (!raw && path != "-" && isRegularFile(path)) {
        try {
            audio = std::make_unique<AudioReader>(path);
            rate = audio->sampleRate();
            totalFrames = audioFrames(path);
        } catch (const AudioReader::RateRefused&) {
            throw;
        } catch (const std::runtime_error&) {
            // Not audio that libsndfile reads: the waveform text format.
            audio.reset();
        }
    }
    if (!audio) {
        stream.emplace(FileStream::openForReading(path));
        struct stat status {};
        if (fstat(fileno(stream->get()), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0) {
            fileBytes = static_cast<double>(status.st_size);
        }
        if (raw) {
            rate = *raw;
        } else {
            text = std::make_unique<TextSampleReader>(stream->get(), stream->path());
        }
    }
    if (rate < lowestRate || rate > highestRate) {
        throw std::runtime_error(path + ": a sample rate of " + std::to_string(rate) +
                                 " Hz is outside " + std::to_string(lowestRate) + " to " +
                                 std::to_string(highestRate) + " Hz");
    }
    if (rate != outputRate) {
        resampler = std::make_unique<Resampler>(rate, outputRate);
    }
}

void InputSource::readNative(std::vector<double>& block, std::size_t samples) {
    if (audio) {
        audio->read(block, samples);
        framesRead += static_cast<double>(block.size());
        return;
    }
    integers.resize(samples);
    std::size_t got = 0;
    if (text) {
        got = text->read(integers);
    } else {
        // Raw little-endian 16-bit samples.
        std::vector<unsigned char> bytes(samples * 2);
        got = std::fread(bytes.data(), 2, samples, stream->get());
        if (got < samples && std::ferror(stream->get())) {
            throw std::runtime_error("cannot read " + stream->path() + ": " + std::strerror(errno));
        }
        for (std::size_t k = 0; k < got; ++k) {
            auto value = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            integers[k] = static_cast<int16_t>(value);
        }
    }
    block.assign(integers.begin(), integers.begin() + static_cast<std::ptrdiff_t>(got));
}

void InputSource::read(std::vector<float>& block, std::size_t samples) {
    block.clear();
    while (block.empty() && !ended) {
        readNative(native, samples);
        for (double& sample : native) {
            if (!std::isfinite(sample)) {
                sample = 0.0;
                ++nonFinite;
            }
        }
        const std::vector<double>* source = &native;
        if (resampler) {
            resampler->convertBlock(native, resampled);
            source = &resampled;
        }
        ended = native.empty();
        block.assign(source->begin(), source->end());
    }
}

std::optional<double> InputSource::fraction() const {
    if (audio && totalFrames > 0.0) {
        return std::min(framesRead / totalFrames, 1.0);
    }
    if (stream && fileBytes) {
        const long position = std::ftell(stream->get());
        return position < 0
                   ? std::nullopt
                   : std::optional(std::min(static_cast<double>(position) / *fileBytes, 1.0));
    }
    return std::nullopt;
}

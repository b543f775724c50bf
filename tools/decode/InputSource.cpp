/*
 * Turns a path into blocks of float samples at one fixed rate, whether it holds audio, raw 16-bit
 * samples or text. The constructor settles the format and whether a resampler is needed; each read
 * then pulls a native block, converts its rate if necessary and copies it out. An empty block from
 * read means the input has ended.
 */
#include "tools/decode/InputSource.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int outputRate = TextSampleReader::sampleRate;

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

InputSource::InputSource(const std::string& path, std::optional<int> raw) : rawRate(raw) {
    int rate = outputRate;
    // Only a regular file is probed as audio, since bytes taken from a pipe could not be read
    // again as text.
    if (!raw && path != "-" && isRegularFile(path)) {
        try {
            audio = std::make_unique<AudioReader>(path);
            rate = audio->sampleRate();
        } catch (const std::runtime_error&) {
            audio.reset();
        }
    }
    if (!audio) {
        stream.emplace(FileStream::openForReading(path));
        if (raw) {
            rate = *raw;
        } else {
            text = std::make_unique<TextSampleReader>(stream->get());
        }
    }
    if (rate != outputRate) {
        resampler = std::make_unique<Resampler>(rate, outputRate);
    }
}

void InputSource::readNative(std::vector<double>& block, std::size_t samples) {
    if (audio) {
        audio->read(block, samples);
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
            // The low byte comes first, and the cast to int16_t restores the sign: bytes FE FF
            // give 0xFFFE, which is -2.
            auto value = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            integers[k] = static_cast<int16_t>(value);
        }
    }
    block.assign(integers.begin(), integers.begin() + static_cast<std::ptrdiff_t>(got));
}

void InputSource::read(std::vector<float>& block, std::size_t samples) {
    block.clear();
    // The resampler may return nothing for a short block, so reading goes on until there is output
    // or the input ends.
    while (block.empty() && !ended) {
        readNative(native, samples);
        const std::vector<double>* source = &native;
        if (resampler) {
            resampled.clear();
            if (native.empty()) {
                resampler->finish(resampled);
            } else {
                resampler->process(native, resampled);
            }
            source = &resampled;
        }
        // Set after the resampler's tail is fetched, so finish runs once and its samples still go
        // out.
        ended = native.empty();
        block.assign(source->begin(), source->end());
    }
}

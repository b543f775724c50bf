/*
 * Turns a path or standard input into blocks of float samples at one rate. The constructor settles
 * which source feeds the object: an audio reader, a text reader or the bare stream of raw samples.
 * readNative pulls a block from that source as doubles, and read passes it through the rate
 * converter. The frames counted on the way, or the stream's position, are what fraction divides by
 * the total found at construction.
 */
#include "io/InputSource.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include "driver/AudioSignature.h"

namespace {

// The formats the sound-file library reads from a pipe as it comes, a live stream included;
// it reads the others only from a file.
const std::set<std::string> streamedFormats = {"WAV", "AIFF", "AU", "Ogg"};
constexpr int lowestRate = ModeProfile::lowestAudioRate;
constexpr int highestRate = ModeProfile::highestAudioRate;

// A path that stat cannot examine counts as not regular; a symbolic link is followed to its
// target.
bool isRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

InputSource::InputSource(const std::string& path, std::optional<int> raw) : rawRate(raw) {
    // Stands for waveform text; audio and raw input replace it below.
    int rate = ModeProfile::sampleRate;
    if (!raw) {
        stream.emplace(FileStream::openForReading(path));
        if (std::optional<std::string> format = AudioSignature::formatOfStream(stream->get())) {
            // Audio, which is never read as text: the sound-file library reads it or says why
            // not.
            if (stream->isSeekable()) {
                audio = std::make_unique<AudioReader>(path);
                stream.reset();
            } else if (path == "-" && streamedFormats.contains(*format)) {
                // The pipe must exist before the reader, which is given its reading end as a path.
                relay.emplace();
                audio = std::make_unique<AudioReader>("/dev/fd/" + std::to_string(relay->readEnd()),
                                                      "standard input");
                // If the relay kept this end open, the copier's writes would not fail once the
                // reader has gone.
                relay->releaseReadEnd();  // the reader holds its own descriptor of the pipe
                stream.reset();
            } else {
                // A format the library reads only from a file, or a named pipe, whose bytes
                // read to recognise it a second opening would lose: the stream is kept in a file.
                FileStream spool = FileStream::spoolToTemporary(*stream);
                stream.reset();
                // The descriptor number in the path below means this file only while the stream is
                // open, so the spool is put in place before the reader opens it.
                stream.emplace(std::move(spool));
                audio = std::make_unique<AudioReader>(
                    "/dev/fd/" + std::to_string(fileno(stream->get())),
                    path == "-" ? "standard input" : path);
            }
        } else if (path != "-" && isRegularFile(path)) {
            try {
                stream.reset();
                audio = std::make_unique<AudioReader>(path);
            } catch (const AudioReader::RateRefused&) {
                // Caught ahead of the general handler, so that a refused rate reaches the caller
                // instead of the file being read as text.
                throw;
            } catch (const std::runtime_error&) {
                // Not audio that libsndfile reads: the waveform text format.
                audio.reset();
            }
        }
        if (audio) {
            rate = audio->sampleRate();
            // A total of 0 means the length is not known, and fraction then gives nothing for
            // audio.
            totalFrames = path != "-" && isRegularFile(path) ? audio->frames() : 0.0;
        }
    }
    if (!audio) {
        // There is no stream here for raw input, which skips recognition, or after the try as
        // audio above, which closed it.
        if (!stream) {
            stream.emplace(FileStream::openForReading(path));
        }
        struct stat status {};
        if (fstat(fileno(stream->get()), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0) {
            // Left unset for an empty file, so that fraction never divides by zero.
            fileBytes = static_cast<double>(status.st_size);
        }
        if (raw) {
            rate = *raw;
        } else {
            text = std::make_unique<TextSampleReader>(stream->get(), stream->path());
        }
    }
    // Checked for whichever source was chosen, before the converter is built with the rate.
    if (rate < lowestRate || rate > highestRate) {
        throw std::runtime_error(path + ": a sample rate of " + std::to_string(rate) +
                                 " Hz is outside " + std::to_string(lowestRate) + " to " +
                                 std::to_string(highestRate) + " Hz");
    }
    blocks.emplace(rate);
}

void InputSource::readNative(std::vector<double>& block, std::size_t samples) {
    if (audio) {
        audio->read(block, samples);
        // Counted before the rate conversion, so in the same unit as totalFrames.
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
        // Items of two bytes are counted, so an odd byte at the end of the input gives no sample.
        got = std::fread(bytes.data(), 2, samples, stream->get());
        if (got < samples && std::ferror(stream->get())) {
            throw std::runtime_error("cannot read " + stream->path() + ": " + std::strerror(errno));
        }
        for (std::size_t k = 0; k < got; ++k) {
            // Low byte first: the bytes 0xFE 0xFF make 0xFFFE, 65534, which the cast to int16_t
            // turns into -2.
            auto value = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            integers[k] = static_cast<int16_t>(value);
        }
    }
    block.assign(integers.begin(), integers.begin() + static_cast<std::ptrdiff_t>(got));
}

void InputSource::read(std::vector<float>& block, std::size_t samples) {
    block.clear();
    // An empty block tells the caller that the input has ended, so the loop goes on while the
    // converter gives nothing for a native block that held samples. The empty native block is
    // converted as well, so that any last output is delivered before ended stops later calls.
    while (block.empty() && !ended) {
        readNative(native, samples);
        const std::vector<double>& converted = blocks->convert(native);
        ended = native.empty();
        block.assign(converted.begin(), converted.end());
    }
}

std::optional<double> InputSource::fraction() const {
    if (audio && totalFrames > 0.0) {
        // With 24000 of 96000 frames read this is 0.25; it stays at 1 if more frames come than the
        // total.
        return std::min(framesRead / totalFrames, 1.0);
    }
    // fileBytes is set only without an audio reader, so audio kept in a temporary file gives
    // nothing here.
    if (stream && fileBytes) {
        const long position = std::ftell(stream->get());
        return position < 0
                   ? std::nullopt
                   : std::optional(std::min(static_cast<double>(position) / *fileBytes, 1.0));
    }
    return std::nullopt;
}

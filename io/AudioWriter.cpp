/*
 * Chooses a libsndfile format from the file name and writes mono samples in it, either straight
 * into the output's descriptor or into a temporary spool. Calls run from construction through any
 * number of writes to close, which completes the header, copies a spool to the output and only
 * then closes the output. If close is skipped, the destructor just releases the libsndfile handle.
 */
#include "io/AudioWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "common/ModeProfile.h"
#include "io/SoundFileReason.h"

namespace {

// Encodings tried in order for the chosen container.
constexpr std::array<int, 3> encodings = {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS};

// Common extensions that libsndfile's own list spells differently.
struct ExtensionAlias {
    const char* extension;  // lower case, without the dot
    int container;          // libsndfile major format
};
constexpr std::array<ExtensionAlias, 2> extensionAliases = {{
    {"aif", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG},
}};

// A dot before the last slash belongs to a directory: "a.b/take" gives "", while "mix.tar.WAV"
// gives "wav".
std::string lowercaseExtension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    // The unsigned char parameter matters, as std::tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Searches libsndfile's own list first and the aliases after it. Returns 0, which is no major
// format, when neither knows the extension.
int containerForExtension(const std::string& extension) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO major{};
        major.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof(major));
        if (extension == major.extension) {
            return major.format;
        }
    }
    for (const ExtensionAlias& alias : extensionAliases) {
        if (extension == alias.extension) {
            return alias.container;
        }
    }
    return 0;
}

}  // namespace

int AudioWriter::formatForPath(const std::string& path) {
    if (path == "-") {
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
    int container = containerForExtension(lowercaseExtension(path));
    if (container == 0) {
        throw std::runtime_error("cannot tell the audio format of " + path +
                                 " from its extension (use .wav, .flac, .ogg, ...)");
    }
    // The first encoding the container accepts wins. For "take.ogg" 16-bit PCM is rejected and
    // Vorbis is taken; for "take.wav" PCM passes at once.
    for (int encoding : encodings) {
        SF_INFO probe{};
        probe.samplerate = ModeProfile::sampleRate;
        probe.channels = 1;
        probe.format = container | encoding;
        if (sf_format_check(&probe)) {
            return probe.format;
        }
    }
    throw std::runtime_error("libsndfile cannot write mono 16-bit audio as " + path);
}

// The format is worked out before the output is opened, so an unknown extension throws without
// creating anything.
AudioWriter::AudioWriter(const std::string& path, int sampleRate)
    : format(formatForPath(path)), output(FileStream::openBinaryForWriting(path, "audio")) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = format;
    // libsndfile goes back to complete the header, which a pipe or a device cannot do.
    if (!output.isSeekable()) {
        spool.emplace(FileStream::temporary());
    }
    // SF_FALSE leaves the descriptor to the FileStream that owns it, which has to outlive the
    // libsndfile handle.
    file = sf_open_fd(fileno(spool ? spool->get() : output.get()), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        throw std::runtime_error("cannot write audio to " + output.path() + ": " +
                                 SoundFileReason::of(nullptr));
    }
}

AudioWriter::~AudioWriter() {
    if (file != nullptr) {
        sf_close(file);
    }
}

void AudioWriter::write(std::span<const int16_t> samples) {
    auto count = static_cast<sf_count_t>(samples.size());
    // With one channel a frame is one sample, so the span's size is the frame count.
    if (sf_writef_short(file, samples.data(), count) != count) {
        throw std::runtime_error("cannot write audio to " + output.path() + ": " +
                                 SoundFileReason::of(file));
    }
}

void AudioWriter::close() {
    // The handle is cleared even if sf_close fails, so the destructor cannot close it a second
    // time.
    if (sf_close(std::exchange(file, nullptr)) != 0) {
        throw std::runtime_error("cannot complete audio file " + output.path());
    }
    if (spool) {
        // copyTo starts at the current position, which is wherever libsndfile left it.
        spool->rewind();
        spool->copyTo(output);
    }
    output.close();
}

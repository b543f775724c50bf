#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <sndfile.h>

#include "tools/common/FileStream.h"

// Writes mono 16-bit audio with libsndfile. The container follows the file name's extension
// (wav, flac, ogg, aiff, au, caf, w64, ... as libsndfile lists them), with 16-bit PCM where the
// container has it and Vorbis in Ogg. "-" writes WAV to standard output; as a WAV header holds
// the length, the file is assembled in a temporary file and copied out when it is complete.
class AudioWriter {
  public:
    AudioWriter(const std::string& path,  // output file, or "-"
                int sampleRate);          // frames per second, > 0
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;
    ~AudioWriter();

    void write(std::span<const int16_t> samples);
    // Completes the file, throwing if libsndfile could not.
    void close();

    // The libsndfile format for a file name, throwing for an extension it does not know.
    static int formatForPath(const std::string& path);

  private:
    std::string name;
    std::optional<FileStream> spool;  // holds the WAV for standard output until it is complete
    SNDFILE* file;
};

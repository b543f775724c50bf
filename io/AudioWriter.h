#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <sndfile.h>

#include "io/FileStream.h"

// Writes mono 16-bit audio with libsndfile. The container follows the file name's extension
// (wav, flac, ogg, aiff, au, caf, w64, ... as libsndfile lists them), with 16-bit PCM where the
// container has it and Vorbis in Ogg. "-" writes WAV to standard output; as a WAV header holds
// the length, audio for a pipe or a device is assembled in a temporary file and copied out when
// it is complete. A regular file takes the place of the old one only in close().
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
    int format;  // libsndfile format, from the file name
    FileStream output;
    std::optional<FileStream> spool;  // holds the audio for a pipe or device until it is complete
    SNDFILE* file;
};

#pragma once

#include <string>
#include <vector>

#include <sndfile.h>

// Reads any audio file libsndfile understands, frame block by frame block, mixed down to one
// channel in 16-bit sample units (full scale is +-32768). "-" reads standard input.
class AudioReader {
  public:
    explicit AudioReader(const std::string& path);
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader();

    int sampleRate() const { return info.samplerate; }  // frames per second, > 0
    int channels() const { return info.channels; }      // >= 1

    // Replaces `block` with up to `frames` mono samples; it is empty once the file has ended.
    void read(std::vector<double>& block, size_t frames);

  private:
    SF_INFO info{};
    SNDFILE* file;
    std::vector<double> interleaved;
};

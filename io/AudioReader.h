#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

// Reads any audio file libsndfile understands, frame block by frame block, mixed down to one
// channel in 16-bit sample units (full scale is +-32768). "-" reads standard input. Rates
// outside ModeProfile's audio rates are refused.
class AudioReader {
  public:
    // An audio file whose rate is outside the range above.
    class RateRefused : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Throws std::runtime_error naming the file when it cannot be read, RateRefused when its
    // rate is refused.
    // `shownAs` names the file in messages instead of its path, if not empty.
    explicit AudioReader(const std::string& path, const std::string& shownAs = "");
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader();

    int sampleRate() const { return info.samplerate; }  // frames per second, in the range above
    int channels() const { return info.channels; }      // >= 1
    // Frames in the file as its header tells them; meaningless for a pipe.
    double frames() const { return static_cast<double>(info.frames); }

    // Replaces `block` with up to `frames` mono samples; it is empty once the file has ended.
    void read(std::vector<double>& block, size_t frames);

  private:
    void closeDescriptor();

    int descriptor;
    SF_INFO info{};
    SNDFILE* file;
    std::vector<double> interleaved;
};

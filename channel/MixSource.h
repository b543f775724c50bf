#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/AudioReader.h"
#include "io/FileStream.h"
#include "io/Resampler.h"
#include "io/TextSampleReader.h"

// Another recording added to the channel, a neighbour: a waveform text file, or any audio file
// libsndfile reads (mixed down to mono and resampled to 11025 Hz), read block by block along
// with the signal. It ends with its file; a longer one is cut at the signal's end.
class MixSource {
  public:
    explicit MixSource(const std::string& path);  // a file name; not standard input
    MixSource(const MixSource&) = delete;
    MixSource& operator=(const MixSource&) = delete;

    // The mean power of the whole file, in squared 16-bit sample units.
    static double meanPower(const std::string& path);

    // Adds the next samples.size() samples of the file, times `scale`, to `samples`.
    void addTo(std::span<double> samples, double scale);

  private:
    void refill(size_t wanted);

    std::string path;
    std::optional<FileStream> text;
    std::optional<TextSampleReader> textReader;
    std::unique_ptr<AudioReader> audio;
    std::unique_ptr<Resampler> resampler;
    std::vector<double> pending;  // samples read but not yet added
    size_t used = 0;              // of pending
    bool ended = false;
    uint64_t delivered = 0;  // samples added so far
};

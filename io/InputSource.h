#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/AudioReader.h"
#include "io/FileStream.h"
#include "io/StandardInputRelay.h"
#include "io/TextSampleReader.h"
#include "io/WaveformRateBlocks.h"

// The input of the companions as blocks of mono samples at the waveform rate in 16-bit units,
// read as a stream: audio libsndfile reads (any rate and channel count, resampled with
// libsoxr), the waveform text format, or raw 16-bit little-endian mono PCM at a given rate.
// "-" is standard input. Input that begins with an audio signature (AudioSignature) is always
// audio, from a file or a pipe, and an error with libsndfile's reason if it cannot read it;
// other input is waveform text unless libsndfile recognises the file.
class InputSource {
  public:
    InputSource(const std::string& path, std::optional<int> rawRate);

    // Replaces block with up to `samples` samples; empty once the input has ended. Samples that
    // are not finite (a float audio file may hold them) are read as 0.
    void read(std::vector<float>& block, std::size_t samples);
    // How much of a regular file has been read, 0..1; nothing for a stream.
    std::optional<double> fraction() const;
    // The samples read as 0 because they were not finite, so far.
    int64_t nonFiniteSamples() const { return blocks ? blocks->nonFiniteSamples() : 0; }

  private:
    void readNative(std::vector<double>& block, std::size_t samples);

    // Declared before the reader, which reads from it, so that it goes after the reader.
    std::optional<StandardInputRelay> relay;
    std::unique_ptr<AudioReader> audio;
    std::optional<FileStream> stream;
    std::unique_ptr<TextSampleReader> text;
    std::optional<int> rawRate;
    std::optional<WaveformRateBlocks> blocks;
    bool ended = false;
    double totalFrames = 0.0;  // of an audio file, at its own rate
    double framesRead = 0.0;
    std::optional<double> fileBytes;  // of a regular file read as text or raw samples
    std::vector<double> native;
    std::vector<int16_t> integers;
};

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "channel/ChannelSettings.h"
#include "channel/FrequencyShifter.h"
#include "channel/GaussianNoise.h"
#include "io/ClippingTextWriter.h"
#include "io/FileStream.h"
#include "io/InputSource.h"
#include "io/Resampler.h"
#include "io/SampleReport.h"

// Passes a waveform text file or audio (resampled to the waveform rate) through a simulated
// radio channel: gain, frequency offset, sample-clock drift, then white Gaussian noise, rounded
// and limited to 16 bits.
//
// The noise level is set from the mean power of the whole input after the gain, so with noise
// the input is read twice; input that cannot be rewound (a pipe) is then first copied to a
// temporary file.
class ChannelSimulator {
  public:
    explicit ChannelSimulator(const ChannelSettings& settings);

    SampleReport run(const std::string& inputPath,    // waveform text, audio, or "-"
                     const std::string& outputPath);  // waveform text, or "-"

  private:
    void setNoiseLevel(const std::string& path);
    double meanPower(InputSource& input) const;
    void passThrough(InputSource& input, ClippingTextWriter& writer);
    void transform(std::vector<double>& samples, bool inputEnded);

    ChannelSettings settings;
    double amplitude;  // linear factor of the gain
    std::optional<FrequencyShifter> shifter;
    std::optional<Resampler> resampler;
    std::optional<GaussianNoise> noise;
    std::vector<double> stage;  // output of one step of transform()
};

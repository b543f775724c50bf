#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/ChannelSettings.h"
#include "channel/ClickSource.h"
#include "channel/FrequencyShifter.h"
#include "channel/GaussianNoise.h"
#include "channel/MixSource.h"
#include "channel/QsbEnvelope.h"
#include "channel/ToneSource.h"
#include "channel/WattersonFading.h"
#include "io/ClippingTextWriter.h"
#include "io/FileStream.h"
#include "io/InputSource.h"
#include "io/Resampler.h"
#include "io/SampleReport.h"

// Passes a waveform text file or audio (resampled to the waveform rate) through a simulated
// radio channel, in this order: gain, the
// transmitter's clock error, Watterson fading, QSB, frequency offset, the receiver's clock
// drift, white Gaussian noise, carriers, mixed-in recordings and clicks; then rounds and limits
// to 16 bits.
//
// Noise, carriers, recordings and clicks are set from the mean power of the whole input after
// the gain, so with any of them the input is read twice; input that cannot be rewound (a pipe)
// is then first copied to a temporary file.
class ChannelSimulator {
  public:
    explicit ChannelSimulator(const ChannelSettings& settings);

    SampleReport run(const std::string& inputPath,    // waveform text, audio, or "-"
                     const std::string& outputPath);  // waveform text, or "-"
    // The same on samples in memory: what run() would write for them. Once per simulator.
    std::vector<int16_t> process(std::span<const int16_t> samples);
    // The channel on samples in memory (16-bit units, the gain applied here), not rounded; the
    // levels are set from `signalPower`, the mean power after the gain. Once per simulator.
    std::vector<double> impair(std::span<const double> samples, double signalPower);

  private:
    bool needsSignalPower() const;
    void setLevels(const std::string& path);
    void setLevels(double signalPower, const std::string& name);
    void addSources(double signalPower);
    double meanPower(InputSource& input) const;
    void passThrough(InputSource& input, ClippingTextWriter& writer);
    void transform(std::vector<double>& samples, bool inputEnded);
    void addInterference(std::vector<double>& samples);

    ChannelSettings settings;
    double amplitude;  // linear factor of the gain
    std::optional<Resampler> clock;
    std::optional<WattersonFading> fading;
    std::optional<QsbEnvelope> qsb;
    std::optional<FrequencyShifter> shifter;
    std::optional<Resampler> resampler;
    std::optional<GaussianNoise> noise;
    std::vector<ToneSource> carriers;
    std::vector<std::unique_ptr<MixSource>> mixes;
    std::vector<double> mixScales;  // one per mix
    std::optional<ClickSource> clicks;
    std::vector<double> stage;  // output of one step of transform()
};

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "band/EncodeSettings.h"
#include "band/SampleSink.h"
#include "channel/FrequencyShifter.h"
#include "driver/AlphabetTables.h"
#include "io/SampleClipper.h"
#include "io/SampleReport.h"

// Sends a text as one frame of the transmitter in any mode of the family. The modulator works
// at the whole part of the centre frequency; a fractional part moves the finished signal up by
// less than 1 Hz with the frequency shifter, and a level below full scale scales it. With a
// whole centre and no level the transmitter's samples pass unchanged, so the output is the
// very waveform tallowave -x writes.
//
// A shifted signal never clips: the transmitter's carrier comes from a 256-entry table, whose
// phase steps add components that make the signal's true envelope up to about 1 % (near the
// band's ends 30 %) higher than its samples show. The shift moves those peaks onto samples, so a
// fractional centre first sends the frame to measure its shifted peak and scales it down to
// full scale if it is higher.
class WaveformEncoder {
  public:
    // Throws std::invalid_argument when a setting is outside its limits. `tables` must outlive
    // the encoder.
    WaveformEncoder(const EncodeSettings& settings, const AlphabetTables& tables);

    // Hands every sample of the frame to `sink`, which it does not close.
    SampleReport encode(std::string_view text, SampleSink& sink);

  private:
    struct BlockWriter;  // collects the transmitter's samples into blocks
    struct PeakMeter;    // measures the largest shifted sample
    Transmitter::Framing framing() const;
    // The factor that brings the shifted frame's peak down to full scale, at most 1.
    double headroom(std::string_view text) const;
    void pass(SampleSink& sink);
    // Rounds the samples waiting in `shifted` and hands them on.
    void writeRounded(SampleSink& sink);

    EncodeSettings settings;
    Transmitter transmitter;
    double gain;                              // amplitude factor of the level and the headroom
    std::optional<FrequencyShifter> shifter;  // the fractional part of the centre
    SampleClipper clipper;
    std::vector<int16_t> block;
    std::vector<double> scaled;
    std::vector<double> shifted;
    std::vector<int16_t> rounded;
    SampleReport report;
    const AlphabetTables& tables;  // for the measuring pass of a fractional centre
};

#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "band/BlockFilter.h"
#include "band/BlockInterpolator.h"
#include "band/CarrierNotch.h"
#include "band/TableOscillator.h"
#include "common/ModeProfile.h"

// Moves one narrow-band signal of a real 11025 Hz input onto the receive chain's own centre:
// an oscillator at the signal's (fractional) frequency mixes it down to complex baseband, a
// decimator brings that to about 22 values per symbol (11025 / 16 Hz at 31.25 baud, / 8 at
// 62.5, / 4 at 125), a notch takes out steady carriers near the signal, a channel filter keeps the
// signal's own +-1.06 baud (+-33 Hz at 31.25 baud: a neighbour 60 Hz away falls in its stop band;
// the text channel, for a signal with a neighbour closer, +-0.64 baud),
// an interpolator brings it back to 11025 Hz and a second oscillator re-synthesises it as a real
// signal at the chain's centre, scaled to a fixed level and rounded to 16 bits. Every filter has
// the same shape relative to the symbol rate. The filters are liquid-dsp's designs; they run as
// BlockFilter and BlockInterpolator, the oscillators as TableOscillator, which give liquid-dsp's
// filters' and oscillators' outputs bit for bit, faster.
class SignalTuner {
  public:
    static constexpr double inputRate = ModeProfile::sampleRate;  // Hz
    static constexpr unsigned slowestDecimation = 16;             // at 31.25 baud
    static constexpr double slowestChannelHalfWidth = 33.0;       // Hz, -6 dB edge at 31.25 baud
    // The text's channel: narrower, so that a neighbour 40 Hz away, whose spectrum's edge
    // reaches within 10 Hz of the signal's carrier, leaves the signal's middle clear.
    static constexpr double slowestTextHalfWidth = 20.0;  // Hz
    static constexpr double outputRms = 6000.0;           // 16-bit units

    enum class Channel { Measuring, Text };
    SignalTuner(double frequency,    // Hz, of the signal in the input
                double chainCentre,  // Hz, the chain oscillator's true frequency
                SymbolRate rate, Channel width = Channel::Measuring);
    SignalTuner(const SignalTuner&) = delete;
    SignalTuner& operator=(const SignalTuner&) = delete;

    // Input samples per baseband value, and the baseband's rate in Hz.
    static unsigned decimationFor(SymbolRate rate) {
        return slowestDecimation / static_cast<unsigned>(ModeProfile::multipleOf(rate));
    }
    unsigned decimation() const { return factor; }
    double basebandRate() const { return inputRate / factor; }
    double channelHalfWidth() const { return halfWidth; }  // Hz, -6 dB edge
    // Input samples to the output sample that carries them (the filters' combined delay).
    static int64_t delayFor(SymbolRate rate);
    int64_t delay() const { return delayFor(rate); }

    // Consumes input (any length) and appends the channel-filtered baseband (one value per 16
    // input samples) and the re-synthesised output (16 samples per baseband value).
    void process(std::span<const float> input, std::vector<std::complex<float>>& baseband,
                 std::vector<int16_t>& output);
    // The baseband alone, for measuring the signal: no output is re-synthesised.
    void filter(std::span<const float> input, std::vector<std::complex<float>>& baseband);

    void setFrequency(double hertz);  // takes effect with the next input sample, phase-continuous
    double frequency() const { return tuned; }
    // The baseband power the output scaling is based on; it follows the signal's level.
    void setLevel(double basebandPower) { power = basebandPower; }

  private:
    class Filters;

    void resynthesise(std::span<std::complex<float>> values, std::vector<int16_t>& output);

    static constexpr unsigned decimatorSpan = 2;  // baseband samples on each side
    static constexpr unsigned channelTaps = 157;
    static constexpr unsigned interpolatorSpan = 2;

    SymbolRate rate;
    unsigned factor;   // decimation
    double halfWidth;  // Hz
    double tuned;
    double power = 0.0;
    TableOscillator down;
    TableOscillator up;
    BlockFilter decimator;
    CarrierNotch notch;
    BlockFilter channel;
    BlockInterpolator interpolator;
    std::vector<std::complex<float>> pending;  // mixed input not yet a whole decimation group
    std::vector<std::complex<float>> decimated;
    std::vector<std::complex<float>> upsampled;
    std::vector<float> mixedUp;  // its real part at the chain's centre
};

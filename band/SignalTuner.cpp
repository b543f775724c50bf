#include "band/SignalTuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <liquid/liquid.h>

namespace {

constexpr float stopBandAttenuation = 70.0f;  // dB

float radiansPerSample(double hertz) {
    return static_cast<float>(2.0 * std::numbers::pi * hertz / SignalTuner::inputRate);
}

}  // namespace

// A rate's filters, designed once: every tuner starts from copies of them (a Kaiser design costs
// as much as a second of the signal run through it). The decimator and the channel filter have
// unity gain at 0 Hz (the Kaiser designs have the gain of their decimation factor or of their
// inverse cut-off there); the interpolator's branches each have unity gain already.
class SignalTuner::Filters {
  public:
    Filters(SymbolRate rate, double halfWidth)
        : decimator(halfBandTaps(rate, decimatorSpan),
                    1.0f / static_cast<float>(decimationFor(rate)), decimationFor(rate)),
          channel(channelTaps(rate, halfWidth),
                  static_cast<float>(2.0 * halfWidth * ModeProfile::multipleOf(rate) /
                                     (inputRate / decimationFor(rate)))),
          interpolator(halfBandTaps(rate, interpolatorSpan), decimationFor(rate)) {}
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;

    static const Filters& of(SymbolRate rate, Channel width) {
        static const Filters slow(SymbolRate::Baud31, slowestChannelHalfWidth);
        static const Filters middle(SymbolRate::Baud63, slowestChannelHalfWidth);
        static const Filters fast(SymbolRate::Baud125, slowestChannelHalfWidth);
        static const Filters slowText(SymbolRate::Baud31, slowestTextHalfWidth);
        static const Filters middleText(SymbolRate::Baud63, slowestTextHalfWidth);
        static const Filters fastText(SymbolRate::Baud125, slowestTextHalfWidth);
        if (width == Channel::Text) {
            return rate == SymbolRate::Baud31   ? slowText
                   : rate == SymbolRate::Baud63 ? middleText
                                                : fastText;
        }
        return rate == SymbolRate::Baud31 ? slow : rate == SymbolRate::Baud63 ? middle : fast;
    }

    BlockFilter decimator;
    BlockFilter channel;
    BlockInterpolator interpolator;

  private:
    // A low-pass to half the baseband rate, over `span` baseband samples each side.
    static std::vector<float> halfBandTaps(SymbolRate rate, unsigned span) {
        const unsigned factor = decimationFor(rate);
        std::vector<float> taps(2 * factor * span + 1);
        liquid_firdes_kaiser(static_cast<unsigned>(taps.size()), 0.5f / static_cast<float>(factor),
                             stopBandAttenuation, 0.0f, taps.data());
        return taps;
    }
    static std::vector<float> channelTaps(SymbolRate rate, double halfWidth) {
        std::vector<float> taps(SignalTuner::channelTaps);
        liquid_firdes_kaiser(SignalTuner::channelTaps,
                             static_cast<float>(halfWidth * ModeProfile::multipleOf(rate) /
                                                (inputRate / decimationFor(rate))),
                             stopBandAttenuation, 0.0f, taps.data());
        return taps;
    }
};

SignalTuner::SignalTuner(double frequency, double chainCentre, SymbolRate rate, Channel width)
    : rate(rate),
      factor(decimationFor(rate)),
      halfWidth((width == Channel::Text ? slowestTextHalfWidth : slowestChannelHalfWidth) *
                ModeProfile::multipleOf(rate)),
      tuned(frequency),
      down(radiansPerSample(frequency)),
      up(radiansPerSample(chainCentre)),
      decimator(Filters::of(rate, width).decimator),
      notch(basebandRate(), ModeProfile::baudOf(rate)),
      channel(Filters::of(rate, width).channel),
      interpolator(Filters::of(rate, width).interpolator) {}

int64_t SignalTuner::delayFor(SymbolRate rate) {
    // Linear-phase filters: half of each length, in input samples.
    const unsigned decimation = decimationFor(rate);
    return static_cast<int64_t>(decimation * decimatorSpan + decimation * (channelTaps - 1) / 2 +
                                decimation * interpolatorSpan);
}

void SignalTuner::setFrequency(double hertz) {
    notch.shift(tuned - hertz);
    tuned = hertz;
    down.setFrequency(radiansPerSample(hertz));
}

void SignalTuner::process(std::span<const float> input, std::vector<std::complex<float>>& baseband,
                          std::vector<int16_t>& output) {
    const std::size_t first = baseband.size();
    filter(input, baseband);
    resynthesise(std::span(baseband).subspan(first), output);
}

void SignalTuner::filter(std::span<const float> input, std::vector<std::complex<float>>& baseband) {
    // Whole blocks through each stage: the oscillators and filters run their own loops.
    const std::size_t held = pending.size();
    pending.resize(held + input.size());
    down.mixDownReal(input, pending.data() + held);
    const std::size_t groups = pending.size() / factor;
    decimated.resize(groups);
    decimator.execute(std::span(pending).first(groups * factor), decimated.data());
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(groups * factor));
    notch.process(decimated);
    const std::size_t first = baseband.size();
    baseband.resize(first + groups);
    channel.execute(decimated, baseband.data() + first);
}

void SignalTuner::resynthesise(std::span<std::complex<float>> values,
                               std::vector<int16_t>& output) {
    // A real tone of amplitude a has baseband magnitude a / 2; the real part of the shifted
    // baseband gives it back at a / 2, so the RMS of the output is |value| / sqrt(2) * gain.
    const double gain = power > 0.0 ? outputRms * std::numbers::sqrt2 / std::sqrt(power) : 0.0;
    upsampled.resize(values.size() * factor);
    interpolator.execute(values, upsampled.data());
    mixedUp.resize(upsampled.size());
    up.mixUpReal(upsampled, mixedUp.data());
    output.reserve(output.size() + mixedUp.size());
    for (float sample : mixedUp) {
        const double scaled = std::clamp(gain * sample, -32767.0, 32767.0);
        output.push_back(static_cast<int16_t>(std::lrint(scaled)));
    }
}

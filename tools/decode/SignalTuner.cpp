#include "tools/decode/SignalTuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float stopBandAttenuation = 70.0f;  // dB

float radiansPerSample(double hertz) {
    return static_cast<float>(2.0 * std::numbers::pi * hertz / SignalTuner::inputRate);
}

}  // namespace

SignalTuner::SignalTuner(double frequency, double chainCentre)
    : tuned(frequency),
      down(nco_crcf_create(LIQUID_NCO)),
      up(nco_crcf_create(LIQUID_NCO)),
      decimator(firdecim_crcf_create_kaiser(decimation, decimatorSpan, stopBandAttenuation)),
      channel(firfilt_crcf_create_kaiser(channelTaps,
                                         static_cast<float>(channelHalfWidth / basebandRate),
                                         stopBandAttenuation, 0.0f)),
      interpolator(
          firinterp_crcf_create_kaiser(decimation, interpolatorSpan, stopBandAttenuation)) {
    nco_crcf_set_frequency(down, radiansPerSample(frequency));
    nco_crcf_set_frequency(up, radiansPerSample(chainCentre));
    // Unity gain through every filter: the Kaiser designs have the gain of their decimation
    // factor (decimator) or of their inverse cut-off (channel filter) at 0 Hz; the
    // interpolator's branches each have unity gain already.
    firdecim_crcf_set_scale(decimator, 1.0f / decimation);
    firfilt_crcf_set_scale(channel, static_cast<float>(2.0 * channelHalfWidth / basebandRate));
    pending.reserve(decimation);
}

SignalTuner::~SignalTuner() {
    nco_crcf_destroy(down);
    nco_crcf_destroy(up);
    firdecim_crcf_destroy(decimator);
    firfilt_crcf_destroy(channel);
    firinterp_crcf_destroy(interpolator);
}

int64_t SignalTuner::delay() {
    // Linear-phase filters: half of each length, in input samples.
    return static_cast<int64_t>(decimation * decimatorSpan + decimation * (channelTaps - 1) / 2 +
                                decimation * interpolatorSpan);
}

void SignalTuner::setFrequency(double hertz) {
    tuned = hertz;
    nco_crcf_set_frequency(down, radiansPerSample(hertz));
}

void SignalTuner::process(std::span<const float> input, std::vector<std::complex<float>>& baseband,
                          std::vector<int16_t>& output) {
    for (float sample : input) {
        std::complex<float> mixed;
        nco_crcf_mix_down(down, std::complex<float>(sample, 0.0f), &mixed);
        nco_crcf_step(down);
        pending.push_back(mixed);
        if (pending.size() < decimation) {
            continue;
        }
        std::complex<float> decimated;
        firdecim_crcf_execute(decimator, pending.data(), &decimated);
        pending.clear();
        firfilt_crcf_push(channel, decimated);
        std::complex<float> filtered;
        firfilt_crcf_execute(channel, &filtered);
        baseband.push_back(filtered);
        emit(filtered, output);
    }
}

void SignalTuner::emit(std::complex<float> value, std::vector<int16_t>& output) {
    // A real tone of amplitude a has baseband magnitude a / 2; the real part of the shifted
    // baseband gives it back at a / 2, so the RMS of the output is |value| / sqrt(2) * gain.
    const double gain = power > 0.0 ? outputRms * std::numbers::sqrt2 / std::sqrt(power) : 0.0;
    firinterp_crcf_execute(interpolator, value, upsampled);
    for (std::complex<float> sample : upsampled) {
        std::complex<float> shifted;
        nco_crcf_mix_up(up, sample, &shifted);
        nco_crcf_step(up);
        const double scaled = std::clamp(gain * shifted.real(), -32767.0, 32767.0);
        output.push_back(static_cast<int16_t>(std::lrint(scaled)));
    }
}

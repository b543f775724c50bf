/*
 * Fades a signal by summing delayed analytic copies, each multiplied by its own random gain. Every
 * input sample goes through push(), which stays silent until the delay line's latency has passed;
 * finish() then supplies that many zeros, once, at the end.
 */
#include "channel/WattersonFading.h"

#include "channel/SeedStreams.h"

WattersonFading::WattersonFading(const FadingPreset& preset, double sampleRate, uint64_t seed)
    : line(pathDelays(preset, sampleRate)), pending(AnalyticDelayLine::latency()) {
    for (int path = 0; path < preset.paths; ++path) {
        uint64_t stream = SeedStreams::firstFadingPath + static_cast<uint64_t>(path);
        // Each path has its own seed stream, and the mean powers add up to 1.
        gains.emplace_back(preset.spread, 1.0 / preset.paths, sampleRate,
                           SeedStreams::derive(seed, stream));
    }
}

std::vector<double> WattersonFading::pathDelays(const FadingPreset& preset, double sampleRate) {
    std::vector<double> delays{0.0};
    if (preset.paths == 2) {
        // Milliseconds become samples and may be fractional: 2 ms at 11025 Hz is 22.05.
        delays.push_back(preset.delay * 1e-3 * sampleRate);
    }
    return delays;
}

void WattersonFading::process(std::span<const double> input, std::vector<double>& output) {
    for (double sample : input) {
        push(sample, output);
    }
}

void WattersonFading::finish(std::vector<double>& output) {
    for (size_t i = 0; i < AnalyticDelayLine::latency(); ++i) {
        push(0.0, output);
    }
}

void WattersonFading::push(double sample, std::vector<double>& output) {
    line.push(sample);
    if (pending > 0) {
        --pending;
        return;
    }
    double sum = 0.0;
    for (size_t path = 0; path < gains.size(); ++path) {
        // Gains advance only when a sample comes out, so the fading starts with the first output.
        std::complex<double> faded = gains[path].next() * line.output(path);
        sum += faded.real();
    }
    output.push_back(sum);
}

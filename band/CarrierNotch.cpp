#include "band/CarrierNotch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double firstLookSeconds = 0.4;  // soon, and coarser: before the carrier measurement
constexpr double lookSeconds = 1.5;
constexpr double averageSeconds = 0.3;    // of the amplitude: a notch some 1 Hz wide
constexpr double searchBauds = 2.0;       // either side of the carrier: lines and their twins
constexpr double notchBauds = 1.3;        // either side: where a line can disturb the signal
constexpr double ownCarrierBauds = 0.15;  // the signal's own carrier (its steady preamble)
constexpr double resolution = 0.25;       // Hz between the spectrum's points
constexpr double lineRatio = 30.0;        // over the median power around it
constexpr double aroundHertz = 12.0;      // each side, for that median
constexpr double twinRatio = 0.1;         // a twin within 10 dB
constexpr double twinTolerance = 0.5;     // Hz
constexpr double sidelobeRatio = 300.0;   // 25 dB
constexpr int missedLooks = 2;            // before a carrier is let go

std::complex<double> rotation(double hertz, double sampleRate) {
    return std::polar(1.0, 2.0 * std::numbers::pi * hertz / sampleRate);
}

}  // namespace

CarrierNotch::CarrierNotch(double sampleRate, double baud)
    : sampleRate(sampleRate),
      baud(baud),
      lookLength(static_cast<std::size_t>(firstLookSeconds * sampleRate)),
      smoothing(1.0 / (averageSeconds * sampleRate)) {}

void CarrierNotch::process(std::span<std::complex<float>> values) {
    if (!primed && values.size() >= lookLength) {
        // The first values hold the seconds the signal's carrier is measured on: a carrier
        // there is found before them and notched from the first on.
        const auto first = values.first(lookLength);
        recent.assign(first.begin(), first.end());
        look();
        recent.assign(first.begin(), first.end());
        for (Tone& tone : tones) {
            tone.amplitude = amplitudeOf(tone.frequency);
            tone.lookedAt = tone.amplitude;
        }
        recent.clear();
    }
    primed = true;
    for (std::complex<float>& value : values) {
        recent.push_back(value);
        std::complex<double> z(value);
        for (Tone& tone : tones) {
            tone.amplitude +=
                smoothing * (std::complex<double>(value) * std::conj(tone.phasor) - tone.amplitude);
            z -= tone.amplitude * tone.phasor;
            tone.phasor *= rotation(tone.frequency, sampleRate);
        }
        value = std::complex<float>(z);
        if (recent.size() >= lookLength) {
            look();
        }
    }
}

std::complex<double> CarrierNotch::amplitudeOf(double hertz) const {
    // Hann-weighted mean of the values mixed down by the tone, the phase that of their first.
    const std::complex<double> step = rotation(-hertz, sampleRate);
    std::complex<double> phasor{1.0, 0.0};
    std::complex<double> sum{};
    double weights = 0.0;
    const auto length = static_cast<double>(recent.size());
    for (std::size_t n = 0; n < recent.size(); ++n) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length);
        sum += window * std::complex<double>(recent[n]) * phasor;
        weights += window;
        phasor *= step;
    }
    return weights > 0.0 ? sum / weights : sum;
}

std::vector<double> CarrierNotch::findLines() const {
    const int reach = static_cast<int>(searchBauds * baud / resolution);
    const auto length = static_cast<double>(recent.size());
    std::vector<std::complex<double>> windowed(recent.size());
    for (std::size_t n = 0; n < recent.size(); ++n) {
        windowed[n] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length)) *
                      std::complex<double>(recent[n]);
    }
    std::vector<double> power(static_cast<std::size_t>(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k) {
        const std::complex<double> step = rotation(-k * resolution, sampleRate);
        std::complex<double> phasor{1.0, 0.0};
        std::complex<double> sum{};
        for (std::complex<double> value : windowed) {
            sum += value * phasor;
            phasor *= step;
        }
        power[static_cast<std::size_t>(k + reach)] = std::norm(sum);
    }
    auto at = [&](double hertz) {
        const int k = std::clamp(static_cast<int>(std::lround(hertz / resolution)), -reach, reach);
        return power[static_cast<std::size_t>(k + reach)];
    };
    const int around = static_cast<int>(aroundHertz / resolution);
    // The Hann window's main lobe: two points per reciprocal of the look's length.
    const int mainLobe = static_cast<int>(std::ceil(2.0 * sampleRate / length / resolution));
    const int notchReach = static_cast<int>(notchBauds * baud / resolution);
    std::vector<double> lines;
    for (int k = -notchReach + 1; k < notchReach; ++k) {
        const double p = power[static_cast<std::size_t>(k + reach)];
        const double hertz = k * resolution;
        if (std::abs(hertz) < ownCarrierBauds * baud ||
            p < power[static_cast<std::size_t>(k + reach - 1)] ||
            p < power[static_cast<std::size_t>(k + reach + 1)]) {
            continue;
        }
        std::vector<double> nearby;
        for (int j = std::max(-reach, k - around); j <= std::min(reach, k + around); ++j) {
            if (std::abs(j - k) > mainLobe) {
                nearby.push_back(power[static_cast<std::size_t>(j + reach)]);
            }
        }
        auto middle = nearby.begin() + static_cast<std::ptrdiff_t>(nearby.size() / 2);
        std::nth_element(nearby.begin(), middle, nearby.end());
        // A twin: a peak of its own one baud away, as strong within 10 dB.
        auto peakAt = [&](double f) {
            const double q = at(f);
            return q > twinRatio * p && q >= at(f - twinTolerance) && q >= at(f + twinTolerance);
        };
        const bool twin = peakAt(hertz - baud) || peakAt(hertz + baud);
        // Not a sidelobe of a stronger line: the window's stand 31 dB and more below it.
        bool sidelobe = false;
        for (int j = std::max(-reach, k - 5 * mainLobe); j <= std::min(reach, k + 5 * mainLobe);
             ++j) {
            sidelobe = sidelobe || power[static_cast<std::size_t>(j + reach)] > sidelobeRatio * p;
        }
        if (p > lineRatio * *middle && !twin && !sidelobe) {
            // Parabolic interpolation of the log power between the neighbouring points.
            const double left = std::log(power[static_cast<std::size_t>(k + reach - 1)]);
            const double centre = std::log(p);
            const double right = std::log(power[static_cast<std::size_t>(k + reach + 1)]);
            const double bend = left - 2.0 * centre + right;
            const double shift = bend < 0.0 ? 0.5 * (left - right) / bend : 0.0;
            lines.push_back(hertz + std::clamp(shift, -0.5, 0.5) * resolution);
        }
    }
    return lines;
}

void CarrierNotch::shift(double hertz) {
    for (Tone& tone : tones) {
        tone.frequency += hertz;
    }
}

void CarrierNotch::look() {
    const std::vector<double> lines = findLines();
    const double seconds = static_cast<double>(recent.size()) / sampleRate;
    recent.clear();
    lookLength = static_cast<std::size_t>(lookSeconds * sampleRate);
    for (Tone& tone : tones) {
        // The amplitude turns at the remaining frequency error.
        if (std::abs(tone.lookedAt) > 0.0) {
            const double turn = std::arg(tone.amplitude * std::conj(tone.lookedAt));
            tone.frequency += 0.5 * turn / (2.0 * std::numbers::pi * seconds);
        }
        tone.lookedAt = tone.amplitude;
        const bool seen = std::any_of(lines.begin(), lines.end(), [&](double f) {
            return std::abs(f - tone.frequency) < 2.0 * resolution;
        });
        tone.missed = seen ? 0 : tone.missed + 1;
    }
    std::erase_if(tones, [](const Tone& tone) { return tone.missed >= missedLooks; });
    for (double line : lines) {
        const bool known = std::any_of(tones.begin(), tones.end(), [&](const Tone& tone) {
            return std::abs(line - tone.frequency) < 2.0 * resolution;
        });
        if (!known) {
            tones.push_back(Tone{line});
        }
    }
}

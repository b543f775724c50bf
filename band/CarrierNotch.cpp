#include "band/CarrierNotch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "band/FftwPlans.h"

namespace {

constexpr double firstLookSeconds = 0.4;  // soon, and coarser: before the carrier measurement
constexpr double lookSeconds = 1.5;
constexpr double averageSeconds = 0.3;  // of the amplitude: a notch some 1 Hz wide
// A carrier far stronger than the signal (holding this share of the power) within a hertz of
// half a baud from the signal's carrier, where the tones of its idle preamble lie: a notch that
// slow beats with the tone and lags the carrier, and the signal's first characters came out
// garbled. There it averages over less (some 1.6 Hz wide); not on the signal's own idle tone,
// which a quicker notch would take more of.
constexpr double idleToneReach = 1.0;  // Hz
constexpr double dominantShare = 0.8;
constexpr double besideIdleToneSeconds = 0.2;
constexpr double searchBauds = 2.0;          // either side of the carrier: lines and their twins
constexpr double notchBauds = 1.3;           // either side: where a line can disturb the signal
constexpr double ownCarrierBauds = 0.15;     // the signal's own carrier (its steady preamble)
constexpr double coarsestResolution = 0.25;  // Hz between the spectrum's points, at most
constexpr double sameLine = 0.5;             // Hz: a line seen again, or a tone it belongs to
constexpr double lineRatio = 30.0;           // over the median power around it
constexpr double aroundHertz = 12.0;         // each side, for that median
constexpr double twinRatio = 0.1;            // a twin within 10 dB
// Hz, or this share of the reciprocal of a look's length where more: the first, short look
// places a line (the idle preamble's tones) more coarsely, and its twin then seemed missing.
constexpr double twinTolerance = 0.5;
constexpr double twinToleranceShare = 0.5;
constexpr double sidelobeRatio = 300.0;  // 25 dB
constexpr int missedLooks = 2;           // before a carrier is let go

std::complex<double> rotation(double hertz, double sampleRate) {
    return std::polar(1.0, 2.0 * std::numbers::pi * hertz / sampleRate);
}

int transformSizeFor(double sampleRate) {
    int size = 1;
    while (size < sampleRate / coarsestResolution) {
        size *= 2;
    }
    return size;
}

// Whether more than half of the points within `around` of `centre` but outside its main lobe
// stand `ratio` times below `peak`. Counted until the outcome is sure: most peaks of the noise
// fail halfway.
bool aboveMedianAround(const std::vector<double>& power, int centre, int around, int mainLobe,
                       double ratio, double peak) {
    const int last = static_cast<int>(power.size()) - 1;
    const int low = std::max(0, centre - around);
    const int high = std::min(last, centre + around);
    const int lobe = std::min(high, centre + mainLobe) - std::max(low, centre - mainLobe) + 1;
    const int outside = high - low + 1 - lobe;
    const int needed = outside / 2 + 1;
    int below = 0;
    int left = outside;
    for (int j = low; j <= high && below < needed && below + left >= needed; ++j) {
        if (std::abs(j - centre) > mainLobe) {
            below += ratio * power[static_cast<std::size_t>(j)] < peak ? 1 : 0;
            --left;
        }
    }
    return below >= needed;
}

}  // namespace

CarrierNotch::CarrierNotch(double sampleRate, double baud)
    : sampleRate(sampleRate),
      baud(baud),
      lookLength(static_cast<std::size_t>(firstLookSeconds * sampleRate)),
      transformSize(transformSizeFor(sampleRate)),
      resolution(sampleRate / transformSize),
      transformed(static_cast<fftwf_complex*>(
          fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(transformSize)))),
      plan(FftwPlans::complexForward(transformSize, transformed, transformed)) {}

CarrierNotch::~CarrierNotch() {
    FftwPlans::destroy(plan);
    fftwf_free(transformed);
}

void CarrierNotch::process(std::span<std::complex<float>> values) {
    if (!primed && values.size() >= lookLength) {
        // The first values hold the seconds the signal's carrier is measured on: a carrier
        // there is found before them and notched from the first on.
        const auto first = values.first(lookLength);
        recent.assign(first.begin(), first.end());
        look();
        recent.assign(first.begin(), first.end());
        const double power = meanPower();
        for (Tone& tone : tones) {
            tone.amplitude = amplitudeOf(tone.frequency);
            tone.lookedAt = tone.amplitude;
            tone.smoothing = smoothingOf(tone, power);
        }
        recent.clear();
    }
    primed = true;
    for (std::complex<float>& value : values) {
        recent.push_back(value);
        std::complex<double> z(value);
        for (Tone& tone : tones) {
            tone.amplitude +=
                tone.smoothing *
                (std::complex<double>(value) * std::conj(tone.phasor) - tone.amplitude);
            z -= tone.amplitude * tone.phasor;
            tone.phasor *= rotation(tone.frequency, sampleRate);
        }
        value = std::complex<float>(z);
        if (recent.size() >= lookLength) {
            look();
        }
    }
}

double CarrierNotch::meanPower() const {
    double sum = 0.0;
    for (std::complex<float> value : recent) {
        sum += std::norm(value);
    }
    return recent.empty() ? 0.0 : sum / static_cast<double>(recent.size());
}

double CarrierNotch::smoothingOf(const Tone& tone, double power) const {
    const bool besideIdleTone = std::abs(std::abs(tone.frequency) - 0.5 * baud) < idleToneReach &&
                                std::norm(tone.amplitude) > dominantShare * power;
    return 1.0 / ((besideIdleTone ? besideIdleToneSeconds : averageSeconds) * sampleRate);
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

std::vector<double> CarrierNotch::spectrum() {
    // Hann-windowed and zero-padded; the points within the search reach, lowest first.
    const int reach = static_cast<int>(searchBauds * baud / resolution);
    const auto size = static_cast<std::size_t>(transformSize);
    if (window.size() != recent.size()) {
        window.resize(recent.size());
        const auto length = static_cast<double>(recent.size());
        for (std::size_t n = 0; n < window.size(); ++n) {
            window[n] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length));
        }
    }
    for (std::size_t n = 0; n < size; ++n) {
        const std::complex<float> value = n < recent.size() ? window[n] * recent[n] : 0.0f;
        transformed[n][0] = value.real();
        transformed[n][1] = value.imag();
    }
    fftwf_execute(plan);
    std::vector<double> power(static_cast<std::size_t>(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k) {
        const std::size_t bin = static_cast<std::size_t>(k + transformSize) % size;
        power[static_cast<std::size_t>(k + reach)] =
            static_cast<double>(transformed[bin][0]) * transformed[bin][0] +
            static_cast<double>(transformed[bin][1]) * transformed[bin][1];
    }
    return power;
}

std::vector<double> CarrierNotch::findLines() {
    const int reach = static_cast<int>(searchBauds * baud / resolution);
    const auto length = static_cast<double>(recent.size());
    const std::vector<double> power = spectrum();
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
        // Far above the median of the points around it, outside its main lobe: more than half
        // of them stand below the line's share.
        if (!aboveMedianAround(power, k + reach, around, mainLobe, lineRatio, p)) {
            continue;
        }
        // Not a sidelobe of a stronger line: the window's stand 31 dB and more below it.
        const auto first = power.begin() + std::max(0, k + reach - 5 * mainLobe);
        const auto last = power.begin() + std::min(2 * reach, k + reach + 5 * mainLobe) + 1;
        const bool sidelobe = *std::max_element(first, last) > sidelobeRatio * p;
        // A twin: a peak of its own one baud away (within the tolerance), as strong within
        // 10 dB.
        auto peakAt = [&](double f) {
            const double hertzOff =
                std::max(twinTolerance, twinToleranceShare * sampleRate / length);
            const int tolerance = static_cast<int>(std::ceil(hertzOff / resolution));
            const int middle = static_cast<int>(std::lround(f / resolution));
            for (int j = std::max(-reach + 1, middle - tolerance);
                 j <= std::min(reach - 1, middle + tolerance); ++j) {
                const double q = power[static_cast<std::size_t>(j + reach)];
                if (q > twinRatio * p && q >= power[static_cast<std::size_t>(j + reach - 1)] &&
                    q >= power[static_cast<std::size_t>(j + reach + 1)]) {
                    return true;
                }
            }
            return false;
        };
        if (!sidelobe && !peakAt(hertz - baud) && !peakAt(hertz + baud)) {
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
    const double power = meanPower();
    recent.clear();
    lookLength = static_cast<std::size_t>(lookSeconds * sampleRate);
    for (Tone& tone : tones) {
        // The amplitude turns at the remaining frequency error.
        if (std::abs(tone.lookedAt) > 0.0) {
            const double turn = std::arg(tone.amplitude * std::conj(tone.lookedAt));
            tone.frequency += 0.5 * turn / (2.0 * std::numbers::pi * seconds);
        }
        tone.lookedAt = tone.amplitude;
        tone.smoothing = smoothingOf(tone, power);
        const bool seen = std::any_of(lines.begin(), lines.end(), [&](double f) {
            return std::abs(f - tone.frequency) < sameLine;
        });
        tone.missed = seen ? 0 : tone.missed + 1;
    }
    std::erase_if(tones, [](const Tone& tone) { return tone.missed >= missedLooks; });
    for (double line : lines) {
        const bool known = std::any_of(tones.begin(), tones.end(), [&](const Tone& tone) {
            return std::abs(line - tone.frequency) < sameLine;
        });
        if (!known) {
            tones.push_back(Tone{line, 1.0 / (averageSeconds * sampleRate)});
        }
    }
}

/*
 * Builds a synthetic radio band together with the ground truth to score a decoder against.
 * randomPlan() draws the transmissions from one seeded generator, render() turns a plan into
 * samples, and truth() prints the plan as JSON Lines. render() also replaces each planned end time
 * by the real one, so truth() has to come after it to report the real ends. In a plan, the order
 * of the random draws matters: adding, removing or moving one changes everything drawn later from
 * the same seed.
 */
#include "measure/BandGenerator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

#include <liquid/liquid.h>

#include "band/FragmentPrinter.h"
#include "channel/GaussianNoise.h"
#include "channel/NoiseLevel.h"
#include "channel/SeedStreams.h"
#include "channel/ToneSource.h"
#include "channel/WattersonFading.h"
#include "driver/Transmitter.h"

namespace {

constexpr int16_t transmitCentre = 1000;  // Hz, moved from there to each target
constexpr double charactersPerSecond = 3.5;
constexpr std::size_t lineLength = 50;
constexpr unsigned hilbertSpan = 32;  // the transformer delays by twice this
constexpr double snrBandwidth = 2500.0;

// The frequency the transmitter's 16-bit oscillator step gives for an integer centre.
double carrierOf(int16_t centre) {
    // The step is cut to an integer, so the carrier is slightly off. At 11025 samples per second,
    // 1000 Hz gives 5944.3, cut to 5944, which is really 999.948 Hz.
    const auto step =
        static_cast<uint16_t>(static_cast<int64_t>(centre / BandGenerator::sampleRate * 65536.0));
    return step * BandGenerator::sampleRate / 65536.0;
}

const char* const words[] = {
    "CQ",    "de",    "pse",    "k",    "the",  "quick", "brown", "fox",   "jumps", "over",
    "lazy",  "dog",   "rig",    "here", "is",   "a",     "home",  "made",  "ant",   "wx",
    "sunny", "and",   "warm",   "name", "op",   "QTH",   "near",  "river", "tnx",   "for",
    "call",  "73",    "best",   "hope", "to",   "meet",  "again", "soon",  "power", "5",
    "watts", "into",  "dipole", "up",   "10",   "m",     "RST",   "599",   "ur",    "sig",
    "very",  "clean", "on",     "PSK",  "band", "is",    "busy",  "today", "QSB",   "slow"};

// Adds whole words until the length is reached, so the text may run over by part of a word and the
// final newline. A length of 0 gives just a newline.
std::string englishText(std::size_t length, std::mt19937_64& random) {
    std::string text;
    std::string line;
    while (text.size() + line.size() < length) {
        const std::string word = words[random() % std::size(words)];
        // The 1 counts the joining space: after 45 characters "over" still fits, making 50, while
        // "quick" would make 51 and starts a new line.
        if (line.size() + word.size() + 1 > lineLength) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return text + line + "\n";
}

// Keeps the top 53 bits of one draw, as many as a double holds exactly, and scales them to 0 .. 1
// - 2^-53. The standard fixes the engine's output but not that of std::uniform_real_distribution,
// so this gives the same values with any library.
double uniform(std::mt19937_64& random, double low, double high) {
    return low + (high - low) * static_cast<double>(random() >> 11) * 0x1.0p-53;
}

struct SampleVector {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

}  // namespace

BandGenerator::Plan BandGenerator::randomPlan(int count, double seconds, double longest,
                                              double lowest, double highest, double spacing,
                                              double maxDrift, double lowestSnr, double highestSnr,
                                              std::span<const ModeProfile> modes, uint64_t seed) {
    if (modes.empty()) {
        throw std::runtime_error("no modes to draw from");
    }
    const bool oneRate = std::all_of(modes.begin(), modes.end(), [&](const ModeProfile& mode) {
        return mode.rate == modes.front().rate;
    });
    constexpr int maxAttempts = 1000000;
    std::mt19937_64 random(seed);
    Plan plan;
    plan.seconds = seconds;
    for (int attempt = 0; static_cast<int>(plan.transmissions.size()) < count; ++attempt) {
        Transmission t;
        const double length = uniform(random, longest / 3.0, longest);
        // In a band of 600 s, a length of 60 s starts between 12 and 510 s. The max keeps the
        // range from turning round for a long transmission, which then starts at 2 % of the band;
        // render() cuts what runs past the end.
        t.start =
            uniform(random, 0.02 * seconds, std::max(0.02 * seconds, 0.95 * seconds - length));
        t.end = t.start + length;
        t.drift = uniform(random, -maxDrift, maxDrift);
        // For example, 3 Hz per minute over 120 s is 6 Hz. The start frequency stays this far
        // inside both limits, so drift in either direction cannot leave them.
        const double reach = maxDrift * length / 60.0;  // Hz it can move at most
        t.frequency = uniform(random, lowest + reach, highest - reach);
        // Drawn before the placement when the width depends on it (and after it otherwise, so
        // that the bands of one rate stay those that older versions drew from the same seed).
        if (!oneRate) {
            t.mode = modes[random() % modes.size()];
        }
        // Two transmissions on the air together keep their distance for their whole length.
        bool crowded = std::any_of(
            plan.transmissions.begin(), plan.transmissions.end(), [&](const Transmission& o) {
                const double otherReach = maxDrift * (o.end - o.start) / 60.0;
                // With a single rate the mode is not drawn yet, but any of the modes has the same
                // multiple.
                const int multiple = oneRate ? modes.front().rateMultiple() : t.mode.rateMultiple();
                // A spacing of 60 Hz between multiples 1 and 4 gives 60 * 5 / 2 = 150 Hz.
                const double width = spacing * (multiple + o.mode.rateMultiple()) / 2.0;
                return o.start < t.end && t.start < o.end &&
                       std::abs(o.frequency - t.frequency) < width + reach + otherReach;
            });
        if (crowded) {
            // Attempts are counted over the whole plan, successful ones included, not per signal.
            if (attempt > maxAttempts) {
                throw std::runtime_error("the band has no room for so many signals");
            }
            continue;
        }
        if (oneRate) {
            t.mode = modes[random() % modes.size()];
        }
        t.snr = uniform(random, lowestSnr, highestSnr);
        // The estimated length sets the amount of text: 60 s gives 210 characters at multiple 1
        // and 840 at multiple 4.
        t.text = englishText(
            static_cast<std::size_t>(length * charactersPerSecond * t.mode.rateMultiple()), random);
        plan.transmissions.push_back(t);
    }
    return plan;
}

std::vector<double> BandGenerator::faded(const std::vector<double>& clean,
                                         const FadingPreset& fading, uint64_t seed) {
    // A new channel for each call, so no fading state passes from one transmission to the next.
    WattersonFading channel(fading, sampleRate, seed);
    std::vector<double> out;
    channel.process(clean, out);
    channel.finish(out);
    return out;
}

std::vector<int16_t> BandGenerator::render(Plan& plan, const AlphabetTables& tables,
                                           uint64_t seed) {
    const auto total = static_cast<std::size_t>(plan.seconds * sampleRate);
    std::vector<float> band(total, 0.0f);
    // Noise power per Hz: the variance spread evenly from 0 to half the sample rate. At 11025
    // samples per second that is 90000 / 5512.5, about 16.3.
    const double noiseDensity = noiseRms * noiseRms / (sampleRate / 2.0);
    for (std::size_t index = 0; index < plan.transmissions.size(); ++index) {
        Transmission& t = plan.transmissions[index];
        Transmitter transmitter(t.mode, transmitCentre);
        tables.applyTo(transmitter);
        SampleVector clean;
        transmitter.sendFrame(t.text.c_str(), clean);
        // Measured before the fading, so that the gain does not undo the fading's effect on the
        // level.
        const double power = NoiseLevel::meanPower(clean.samples);
        std::vector<double> sent(clean.samples.begin(), clean.samples.end());
        if (plan.fading) {
            sent = faded(sent, *plan.fading, SeedStreams::derive(seed, 100 + index));
        }
        // At 10 dB and 11025 samples per second: 10 * 16.3 * 2500, about 408000, an RMS of about
        // 639 against the noise's 300.
        const double wanted = std::pow(10.0, t.snr / 10.0) * noiseDensity * snrBandwidth;
        const double gain = std::sqrt(wanted / power);

        firhilbf hilbert = firhilbf_create(hilbertSpan, 70.0f);
        const auto first = static_cast<std::size_t>(t.start * sampleRate);
        double phase = 0.0;
        // The extra zeros at the end push the last samples out of the transformer's delay of 64.
        const std::size_t length = clean.samples.size() + 2 * hilbertSpan;
        for (std::size_t n = 0; n < length && first + n < total + 2 * hilbertSpan; ++n) {
            float input = n < sent.size() ? static_cast<float>(sent[n]) : 0.0f;
            std::complex<float> analytic;
            firhilbf_r2c_execute(hilbert, input, &analytic);
            // Output n belongs to input n - 64, so the first 64 outputs come before the signal and
            // are dropped, as is what falls past the band's end.
            if (n < 2 * hilbertSpan || first + n - 2 * hilbertSpan >= total) {
                continue;
            }
            const double seconds = static_cast<double>(n - 2 * hilbertSpan) / sampleRate;
            // Measured from the carrier the transmitter really produces; subtracting the nominal
            // 1000 Hz would shift the signal by the oscillator's rounding.
            const double offset =
                t.frequency + t.drift * seconds / 60.0 - carrierOf(transmitCentre);
            // The phase adds up the momentary frequency step by step. Multiplying the offset by
            // the time instead would double the effect of the drift. The fmod keeps the phase
            // small, and with it the rounding error.
            phase = std::fmod(phase + 2.0 * std::numbers::pi * offset / sampleRate,
                              2.0 * std::numbers::pi);
            // The real part of the analytic signal times a complex tone, which moves the spectrum
            // one way without the mirror image that a real tone would add.
            const double shifted =
                analytic.real() * std::cos(phase) - analytic.imag() * std::sin(phase);
            band[first + n - 2 * hilbertSpan] += static_cast<float>(gain * shifted);
        }
        firhilbf_destroy(hilbert);
        t.end = t.start + static_cast<double>(clean.samples.size()) / sampleRate;
    }
    for (const Carrier& carrier : plan.carriers) {
        // A sine of amplitude A has the power A * A / 2, hence the factor 2.
        double amplitude =
            std::sqrt(2.0 * std::pow(10.0, carrier.snr / 10.0) * noiseDensity * snrBandwidth);
        ToneSource tone(carrier.frequency, amplitude, sampleRate);
        for (float& sample : band) {
            sample += static_cast<float>(tone.next());
        }
    }
    GaussianNoise noise(seed, noiseRms);
    std::vector<int16_t> samples(total);
    for (std::size_t n = 0; n < total; ++n) {
        // Noise is added once to the finished sum, and the clamp comes before the cast because
        // converting a double outside the 16-bit range is undefined.
        double value = std::round(band[n] + noise.next());
        samples[n] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return samples;
}

std::vector<ModeProfile> BandGenerator::everyMode() {
    std::vector<ModeProfile> modes;
    // randomPlan() picks modes by index, so changing this order changes the plans a seed gives.
    for (SymbolRate rate : {SymbolRate::Baud31, SymbolRate::Baud63, SymbolRate::Baud125}) {
        for (ModulationMode modulation :
             {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse}) {
            modes.push_back({modulation, rate});
        }
    }
    return modes;
}

std::string BandGenerator::truth(const Plan& plan) {
    std::string out;
    for (const Transmission& t : plan.transmissions) {
        out += "{\"start\":" + number(t.start) + ",\"end\":" + number(t.end) +
               ",\"frequency\":" + number(t.frequency) + ",\"drift\":" + number(t.drift) +
               ",\"mode\":\"" + t.mode.name() + "\",\"snr\":" + number(t.snr) +
               ",\"text\":" + FragmentPrinter::json(t.text) + "}\n";
    }
    return out;
}

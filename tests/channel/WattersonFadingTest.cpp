// The fading channel against theory: each path's gain is complex Gaussian (a Rayleigh
// envelope) with the mean power and Doppler spread asked for, a carrier keeps its mean power
// through the whole channel, and two paths put notches into the frequency response exactly
// 1 / delay apart.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "channel/DopplerProcess.h"
#include "channel/FadingPreset.h"
#include "channel/WattersonFading.h"

namespace {

using Gains = std::vector<std::complex<double>>;
constexpr double audioRate = 11025.0;

double meanPower(const Gains& gains) {
    double sum = 0.0;
    for (const auto& g : gains) {
        sum += std::norm(g);
    }
    return sum / static_cast<double>(gains.size());
}

// Twice the RMS width of the power spectrum, from the power of the derivative: the second
// moment of a spectrum is E|g'|^2 / (2 pi)^2 E|g|^2.
double rmsSpread(const Gains& gains, double rate) {
    double derivative = 0.0;
    for (size_t n = 1; n < gains.size(); ++n) {
        derivative += std::norm((gains[n] - gains[n - 1]) * rate);
    }
    derivative /= static_cast<double>(gains.size() - 1);
    return 2.0 * std::sqrt(derivative / meanPower(gains)) / (2.0 * std::numbers::pi);
}

// The Kolmogorov-Smirnov distance between |g|^2 / E|g|^2 at every `stride`-th gain and the
// exponential distribution of a Rayleigh envelope's power; also the number of values taken.
std::pair<double, size_t> rayleighDistance(const Gains& gains, size_t stride) {
    double mean = meanPower(gains);
    std::vector<double> powers;
    for (size_t n = 0; n < gains.size(); n += stride) {
        powers.push_back(std::norm(gains[n]) / mean);
    }
    std::sort(powers.begin(), powers.end());
    double distance = 0.0;
    auto count = static_cast<double>(powers.size());
    for (size_t k = 0; k < powers.size(); ++k) {
        double model = 1.0 - std::exp(-powers[k]);
        distance = std::max({distance, std::abs(model - static_cast<double>(k) / count),
                             std::abs(model - static_cast<double>(k + 1) / count)});
    }
    return {distance, powers.size()};
}

double decibels(double ratio) {
    return 10.0 * std::log10(ratio);
}

TEST(DopplerProcess, GainIsComplexGaussianWithThePowerAndSpreadAsked) {
    // Run at four audio samples per low-rate sample, so the interpolation is part of it, and
    // over 3000 / spread seconds: the mean power is then known to about 0.06 dB and there are
    // 3000 nearly independent envelope values, 1 / spread apart.
    for (double spread : {0.1, 0.5, 1.0, 10.0}) {
        SCOPED_TRACE(spread);
        const double rate = 256.0 * spread;
        DopplerProcess process(spread, 0.5, rate, 11);
        ASSERT_EQ(process.interpolationFactor(), 4u);
        Gains gains(static_cast<size_t>(3000.0 / spread * rate));
        for (auto& g : gains) {
            g = process.next();
        }
        EXPECT_NEAR(decibels(meanPower(gains) / 0.5), 0.0, 0.25);
        EXPECT_NEAR(rmsSpread(gains, rate) / spread, 1.0, 0.1);
        auto [distance, count] = rayleighDistance(gains, static_cast<size_t>(rate / spread));
        EXPECT_LT(distance, 1.63 / std::sqrt(static_cast<double>(count)));  // the 1 % level
    }
}

TEST(DopplerProcess, SeedsGiveIndependentReproducibleGains) {
    auto draw = [](uint64_t seed) {
        DopplerProcess process(10.0, 1.0, audioRate, seed);
        Gains gains(200000);
        for (auto& g : gains) {
            g = process.next();
        }
        return gains;
    };
    Gains a = draw(5);
    Gains b = draw(6);
    EXPECT_EQ(a, draw(5));
    std::complex<double> cross = 0.0;
    for (size_t n = 0; n < a.size(); ++n) {
        cross += a[n] * std::conj(b[n]);
    }
    EXPECT_LT(std::abs(cross) / static_cast<double>(a.size()), 0.1);
}

// The complex envelope of a 1050 Hz carrier of amplitude 1 in `faded`: each block of 105
// samples holds exactly ten cycles, so its mean of y e^(-j w n) is half the channel's gain.
Gains carrierEnvelope(const std::vector<double>& faded) {
    constexpr size_t block = 105;
    Gains envelope;
    for (size_t start = 0; start + block <= faded.size(); start += block) {
        std::complex<double> sum = 0.0;
        for (size_t n = start; n < start + block; ++n) {
            double phase = 2.0 * std::numbers::pi * static_cast<double>(n % block) * 10.0 / block;
            sum += faded[n] * std::polar(1.0, -phase);
        }
        envelope.push_back(2.0 * sum / static_cast<double>(block));
    }
    return envelope;
}

TEST(WattersonFading, ACarrierThroughFlutterFadesAsTheoryHasIt) {
    const size_t length = static_cast<size_t>(60.0 * audioRate);
    std::vector<double> carrier(length);
    for (size_t n = 0; n < length; ++n) {
        carrier[n] = std::cos(2.0 * std::numbers::pi * 1050.0 * static_cast<double>(n) / audioRate);
    }
    WattersonFading channel(*FadingPreset::find("flutter"), audioRate, 3);
    std::vector<double> faded;
    channel.process(carrier, faded);
    channel.finish(faded);
    ASSERT_EQ(faded.size(), length);
    double power = 0.0;
    for (double sample : faded) {
        power += sample * sample;
    }
    EXPECT_NEAR(decibels(power / static_cast<double>(length) / 0.5), 0.0, 0.25);
    Gains envelope = carrierEnvelope(faded);
    EXPECT_NEAR(rmsSpread(envelope, audioRate / 105.0) / 10.0, 1.0, 0.1);
    auto [distance, count] = rayleighDistance(envelope, 11);  // 0.1 s apart
    EXPECT_LT(distance, 1.63 / std::sqrt(static_cast<double>(count)));
}

// Positions in Hz of the notches of |H(f)|^2 between 200 and 5300 Hz, from tones every 5 Hz
// sent through two paths of the delay, their gains all but frozen for the 0.2 s looked at.
std::vector<double> notchFrequencies(double delay) {
    constexpr size_t period = 2205;  // 0.2 s: every 5 Hz tone fits whole cycles
    constexpr double spacing = audioRate / period;
    std::mt19937_64 generator(1);
    std::uniform_real_distribution<double> phases(0.0, 2.0 * std::numbers::pi);
    std::vector<double> tonePhase(period / 2);
    for (double& phase : tonePhase) {
        phase = phases(generator);
    }
    std::vector<double> input(3 * period, 0.0);
    for (size_t k = 20; k < tonePhase.size() - 20; ++k) {
        for (size_t n = 0; n < input.size(); ++n) {
            double turns = static_cast<double>(k * (n % period)) / period;
            input[n] += std::cos(2.0 * std::numbers::pi * turns + tonePhase[k]);
        }
    }
    FadingPreset preset{"test", 2, delay, 0.01};
    WattersonFading channel(preset, audioRate, 8);
    std::vector<double> output;
    channel.process(input, output);
    std::vector<double> response;  // |H|^2 at k * spacing
    for (size_t k = 40; k * spacing <= 5300.0; ++k) {
        std::complex<double> in = 0.0;
        std::complex<double> out = 0.0;
        for (size_t n = period; n < 2 * period; ++n) {
            auto w = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * n) / period);
            in += input[n] * w;
            out += output[n] * w;
        }
        response.push_back(std::norm(out / in));
    }
    // A notch is the lowest point within a third of the expected spacing either side.
    const auto reach = static_cast<size_t>(1000.0 / delay / 3.0 / spacing);
    std::vector<double> notches;
    for (size_t j = reach; j + reach < response.size(); ++j) {
        auto first = response.begin() + static_cast<ptrdiff_t>(j - reach);
        auto last = response.begin() + static_cast<ptrdiff_t>(j + reach + 1);
        if (std::min_element(first, last) == response.begin() + static_cast<ptrdiff_t>(j)) {
            double a = response[j - 1], b = response[j], c = response[j + 1];
            double shift = 0.5 * (a - c) / (a - 2.0 * b + c);  // parabola through the three
            notches.push_back((static_cast<double>(j + 40) + shift) * spacing);
        }
    }
    return notches;
}

TEST(WattersonFading, TwoPathsPutNotchesOneOverTheDelayApart) {
    for (double delay : {0.5, 1.0, 2.0, 0.77}) {
        SCOPED_TRACE(delay);
        std::vector<double> notches = notchFrequencies(delay);
        ASSERT_GE(notches.size(), 2u);
        double spacing =
            (notches.back() - notches.front()) / static_cast<double>(notches.size() - 1);
        EXPECT_NEAR(spacing, 1000.0 / delay, 0.01 * 1000.0 / delay);
    }
}

}  // namespace

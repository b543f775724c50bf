// The carrier notch on a BPSK31 baseband at 689 Hz: a steady carrier near the signal comes out
// by 30 dB and more from the first value on, while what belongs to a PSK signal (its own
// carrier, the twin tones of phase reversals) goes through untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "band/CarrierNotch.h"

namespace {

constexpr double rate = 11025.0 / 16.0;  // Hz
constexpr double baud = 31.25;

struct Tone {
    double frequency;  // Hz
    double amplitude;
};

struct Case {
    const char* name;
    std::vector<Tone> tones;
    bool removed;  // the tones should go
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class CarrierNotchCases : public testing::TestWithParam<Case> {};

TEST_P(CarrierNotchCases, RemovesSteadyCarriersOnly) {
    const Case& row = GetParam();
    const auto length = static_cast<std::size_t>(8.0 * rate);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<std::complex<float>> input(length);
    for (std::size_t n = 0; n < length; ++n) {
        std::complex<double> z(noise(random), noise(random));
        for (const Tone& tone : row.tones) {
            z += std::polar(tone.amplitude,
                            2.0 * std::numbers::pi * tone.frequency * n / rate + 0.7);
        }
        input[n] = std::complex<float>(z);
    }
    std::vector<std::complex<float>> output = input;
    CarrierNotch notch(rate, baud);
    // In blocks of a tenth of a second, the first a whole measurement's seconds.
    const auto first = static_cast<std::size_t>(2.5 * rate);
    notch.process(std::span(output).first(first));
    for (std::size_t start = first; start < length; start += 69) {
        notch.process(std::span(output).subspan(start, std::min<std::size_t>(69, length - start)));
    }
    double before = 0.0;
    double after = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        before += std::norm(input[n]);
        after += std::norm(output[n]);
    }
    const double db = 10.0 * std::log10(after / before);
    if (row.removed) {
        EXPECT_LT(db, -30.0);
    } else {
        EXPECT_NEAR(db, 0.0, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CarrierNotchCases,
    testing::Values(Case{"Carrier15HzAbove", {{15.0, 1.0}}, true},
                    Case{"Carrier30HzBelow", {{-30.0, 1.0}}, true},
                    Case{"TwoCarriersOffTheGrid", {{12.37, 1.0}, {-21.9, 0.3}}, true},
                    Case{"OwnCarrier", {{0.4, 1.0}}, false},
                    Case{"PhaseReversals", {{15.625, 1.0}, {-15.625, 1.0}}, false},
                    Case{"NeighboursReversals", {{24.375, 1.0}, {55.625, 1.0}}, false},
                    Case{"NoiseAlone", {}, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// The table oscillator against liquid-dsp's oscillator: the same mixing down and up at the
// band's frequencies, negative ones and across a change of frequency, sample for sample; and its
// real mixes against its complex ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include <liquid/liquid.h>

#include "band/TableOscillator.h"

namespace {

// Of values some 3000 in size: a few units in the last place, where the platform's compilers
// fuse multiplications and additions differently; a wrong tap or phase errs by far more.
constexpr float tolerance = 0.05f;

class TableOscillatorFrequencies : public testing::TestWithParam<float> {};

TEST_P(TableOscillatorFrequencies, MixesAsLiquidDspsOscillator) {
    const float radians = GetParam();  // per sample
    const float changed = radians * 1.003f;
    std::mt19937 random(11);
    std::normal_distribution<float> gauss(0.0f, 3000.0f);
    constexpr std::size_t block = 2048;
    std::vector<std::complex<float>> input(30 * block);
    for (std::complex<float>& z : input) {
        z = {gauss(random), gauss(random)};
    }
    for (bool down : {true, false}) {
        std::vector<std::complex<float>> expected = input;
        std::vector<std::complex<float>> out = input;
        nco_crcf reference = nco_crcf_create(LIQUID_NCO);
        nco_crcf_set_frequency(reference, radians);
        TableOscillator oscillator(radians);
        for (std::size_t first = 0; first < input.size(); first += block) {
            if (first == 10 * block) {
                nco_crcf_set_frequency(reference, changed);
                oscillator.setFrequency(changed);
            }
            auto* values = reinterpret_cast<liquid_float_complex*>(expected.data() + first);
            const std::span part = std::span(out).subspan(first, block);
            if (down) {
                nco_crcf_mix_block_down(reference, values, values, block);
                oscillator.mixDown(part);
            } else {
                nco_crcf_mix_block_up(reference, values, values, block);
                oscillator.mixUp(part);
            }
        }
        nco_crcf_destroy(reference);
        for (std::size_t n = 0; n < out.size(); ++n) {
            ASSERT_NEAR(out[n].real(), expected[n].real(), tolerance) << "sample " << n;
            ASSERT_NEAR(out[n].imag(), expected[n].imag(), tolerance) << "sample " << n;
        }
    }
}

// Mixing real input down gives the complex mix of it exactly (but for the sign of a zero), and
// the real part of a mix up is that of the complex mix, block by block across a change of
// frequency.
TEST_P(TableOscillatorFrequencies, MixesRealValuesAsTheComplexMixes) {
    const float radians = GetParam();
    std::mt19937 random(12);
    std::normal_distribution<float> gauss(0.0f, 3000.0f);
    constexpr std::size_t block = 2048;
    std::vector<float> real(8 * block);
    std::vector<std::complex<float>> input(real.size());
    for (std::size_t n = 0; n < real.size(); ++n) {
        real[n] = gauss(random);
        input[n] = {gauss(random), gauss(random)};
    }
    TableOscillator down(radians);
    TableOscillator downReal(radians);
    TableOscillator up(radians);
    TableOscillator upReal(radians);
    for (std::size_t first = 0; first < real.size(); first += block) {
        if (first == 3 * block) {
            for (TableOscillator* oscillator : {&down, &downReal, &up, &upReal}) {
                oscillator->setFrequency(radians * 1.003f);
            }
        }
        std::vector<std::complex<float>> mixed(block);
        std::vector<std::complex<float>> expected(block);
        const std::span<const float> part = std::span(real).subspan(first, block);
        std::transform(part.begin(), part.end(), expected.begin(),
                       [](float value) { return std::complex<float>(value, 0.0f); });
        down.mixDown(expected);
        downReal.mixDownReal(part, mixed.data());
        std::vector<std::complex<float>> shifted(
            input.begin() + static_cast<std::ptrdiff_t>(first),
            input.begin() + static_cast<std::ptrdiff_t>(first + block));
        std::vector<float> shiftedReal(block);
        upReal.mixUpReal(shifted, shiftedReal.data());
        up.mixUp(shifted);
        for (std::size_t n = 0; n < block; ++n) {
            ASSERT_EQ(mixed[n], expected[n]) << "sample " << first + n;
            // Within a few units in the last place: a platform may fuse the product's terms.
            ASSERT_FLOAT_EQ(shiftedReal[n], shifted[n].real()) << "sample " << first + n;
        }
    }
}

// Radians per sample at 11025 Hz: 300 Hz, the chain's 1000 Hz, 3000 Hz, and -500 Hz.
INSTANTIATE_TEST_SUITE_P(Band, TableOscillatorFrequencies,
                         testing::Values(0.17097f, 0.56993f, 1.70971f, -0.28496f));

}  // namespace

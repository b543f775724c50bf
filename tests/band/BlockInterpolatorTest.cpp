// The block interpolator against liquid-dsp's interpolator of the same design: the same outputs
// (bit for bit where both are compiled alike), whatever the blocks the input comes in.

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

#include <liquid/liquid.h>

#include "band/BlockInterpolator.h"

namespace {

// Of values some 3000 in size: a few units in the last place, where the platform's compilers
// fuse multiplications and additions differently; a wrong tap or phase errs by far more.
constexpr float tolerance = 0.05f;

class BlockInterpolatorFactors : public testing::TestWithParam<unsigned> {};

TEST_P(BlockInterpolatorFactors, GivesLiquidDspsOutputsInAnyBlocks) {
    const unsigned factor = GetParam();
    constexpr unsigned span = 2;
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 3000.0f);
    std::vector<std::complex<float>> input(5000);
    for (std::complex<float>& z : input) {
        z = {gauss(random), gauss(random)};
    }
    std::vector<std::complex<float>> expected(input.size() * factor);
    firinterp_crcf reference = firinterp_crcf_create_kaiser(factor, span, 70.0f);
    std::vector<std::complex<float>> copy = input;
    firinterp_crcf_execute_block(reference, reinterpret_cast<liquid_float_complex*>(copy.data()),
                                 static_cast<unsigned>(copy.size()),
                                 reinterpret_cast<liquid_float_complex*>(expected.data()));
    firinterp_crcf_destroy(reference);

    std::vector<float> taps(2 * factor * span + 1);
    liquid_firdes_kaiser(static_cast<unsigned>(taps.size()), 0.5f / static_cast<float>(factor),
                         70.0f, 0.0f, taps.data());
    BlockInterpolator interpolator(taps, factor);
    std::vector<std::complex<float>> out(expected.size());
    const std::vector<std::size_t> blocks = {1, 2, 7, 128, 300};
    std::size_t done = 0;
    for (std::size_t block = 0; done < input.size(); ++block) {
        const std::size_t count = std::min(blocks[block % blocks.size()], input.size() - done);
        interpolator.execute(std::span(input).subspan(done, count), out.data() + done * factor);
        done += count;
    }
    for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_NEAR(out[n].real(), expected[n].real(), tolerance) << "output " << n;
        ASSERT_NEAR(out[n].imag(), expected[n].imag(), tolerance) << "output " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, BlockInterpolatorFactors, testing::Values(16u, 8u, 4u));

TEST(BlockInterpolator, RefusesNoFactorOrTooFewTaps) {
    const std::vector<float> taps = {1.0f, 0.5f, 0.25f};
    EXPECT_THROW(BlockInterpolator(taps, 0), std::invalid_argument);
    EXPECT_THROW(BlockInterpolator(taps, 4), std::invalid_argument);
}

}  // namespace

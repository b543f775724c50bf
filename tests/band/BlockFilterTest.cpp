// The block filter against liquid-dsp's filter and decimator of the same taps: the same outputs
// (bit for bit where both are compiled alike), whatever the blocks the input comes in.

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

#include <liquid/liquid.h>

#include "band/BlockFilter.h"

namespace {

// Of values some 3000 in size: a few units in the last place, where the platform's compilers
// fuse multiplications and additions differently; a wrong tap or phase errs by far more.
constexpr float tolerance = 0.05f;

struct Case {
    const char* name;
    unsigned taps;
    float cutOff;  // of the input rate
    unsigned decimation;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

std::vector<std::complex<float>> noise(std::size_t length) {
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 3000.0f);
    std::vector<std::complex<float>> values(length);
    for (std::complex<float>& z : values) {
        z = {gauss(random), gauss(random)};
    }
    return values;
}

// liquid-dsp's outputs of the whole input.
std::vector<std::complex<float>> reference(const Case& row, std::vector<std::complex<float>> in,
                                           float scale) {
    auto* input = reinterpret_cast<liquid_float_complex*>(in.data());
    std::vector<std::complex<float>> out(in.size() / row.decimation);
    auto* output = reinterpret_cast<liquid_float_complex*>(out.data());
    if (row.decimation == 1) {
        firfilt_crcf filter = firfilt_crcf_create_kaiser(row.taps, row.cutOff, 70.0f, 0.0f);
        firfilt_crcf_set_scale(filter, scale);
        firfilt_crcf_execute_block(filter, input, static_cast<unsigned>(in.size()), output);
        firfilt_crcf_destroy(filter);
    } else {
        const unsigned span = (row.taps - 1) / (2 * row.decimation);
        firdecim_crcf decimator = firdecim_crcf_create_kaiser(row.decimation, span, 70.0f);
        firdecim_crcf_set_scale(decimator, scale);
        firdecim_crcf_execute_block(decimator, input, static_cast<unsigned>(out.size()), output);
        firdecim_crcf_destroy(decimator);
    }
    return out;
}

class BlockFilterCases : public testing::TestWithParam<Case> {};

TEST_P(BlockFilterCases, GivesLiquidDspsOutputsInAnyBlocks) {
    const Case& row = GetParam();
    constexpr float scale = 0.37f;
    const std::vector<std::complex<float>> input = noise(40000 * row.decimation / 4);
    const std::vector<std::complex<float>> expected = reference(row, input, scale);
    std::vector<float> taps(row.taps);
    liquid_firdes_kaiser(row.taps, row.cutOff, 70.0f, 0.0f, taps.data());
    BlockFilter filter(taps, scale, row.decimation);
    std::vector<std::complex<float>> out(expected.size());
    // Blocks of whole groups, shorter and longer than the filter and the side-by-side sums.
    const std::vector<std::size_t> groups = {1, 3, 8, 17, 128, 301};
    std::size_t done = 0;
    for (std::size_t block = 0; done < out.size(); ++block) {
        const std::size_t count = std::min(groups[block % groups.size()], out.size() - done);
        filter.execute(std::span(input).subspan(done * row.decimation, count * row.decimation),
                       out.data() + done);
        done += count;
    }
    for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_NEAR(out[n].real(), expected[n].real(), tolerance) << "output " << n;
        ASSERT_NEAR(out[n].imag(), expected[n].imag(), tolerance) << "output " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, BlockFilterCases,
    testing::Values(Case{"ChannelAt31Baud", 157, 0.048f, 1}, Case{"ShortFilter", 5, 0.2f, 1},
                    Case{"DecimatorBy16", 65, 0.5f / 16, 16}, Case{"DecimatorBy8", 33, 0.5f / 8, 8},
                    Case{"DecimatorBy4", 17, 0.5f / 4, 4}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BlockFilter, RefusesNoTapsOrNoDecimation) {
    const std::vector<float> taps = {1.0f};
    EXPECT_THROW(BlockFilter({}, 1.0f), std::invalid_argument);
    EXPECT_THROW(BlockFilter(taps, 1.0f, 0), std::invalid_argument);
}

}  // namespace

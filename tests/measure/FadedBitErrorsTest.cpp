// The BPSK31 receive chain under flat Rayleigh fading against the bit-error rate of differential
// BPSK there: (1 + G (1 - r)) / (2 (1 + G)) for the mean Eb/N0 G and the correlation r of the
// gain from one symbol to the next, which is 1 / (2 (1 + G)) when the fading is slow.

#include "measure/FadedBitErrors.h"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

// For a Gaussian Doppler spectrum of standard deviation spread / 2 the correlation over one
// symbol period T is exp(-2 pi^2 (spread / 2)^2 T^2).
double theory(double ebn0, double spread) {
    const double sigma = spread / 2.0;
    const double period = 1.0 / 31.25;
    const double r =
        std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * period * period);
    const double g = std::pow(10.0, ebn0 / 10.0);
    return (1.0 + g * (1.0 - r)) / (2.0 * (1.0 + g));
}

TEST(FadedBitErrors, FlatFadingFollowsTheRayleighCurveOfDifferentialBpsk) {
    FadedBitErrors measure(tables(), 1000);
    // A 1 Hz spread gives ten times the independent fades per second of the preset's 0.1 Hz,
    // so 400 s hold about 400, at the price of a floor of 0.25 % from the gain's turning over
    // a symbol; the bench shows the preset itself against the slow-fading curve.
    FadingPreset flat = *FadingPreset::find("flat");
    flat.spread = 1.0;
    for (double ebn0 : {10.0, 17.0}) {
        SCOPED_TRACE(ebn0);
        FadedBitErrors::Count count = measure.run(flat, ebn0, 400.0, 1);
        RecordProperty("ber_at_" + std::to_string(static_cast<int>(ebn0)), count.rate());
        EXPECT_LT(count.rate(), theory(ebn0 - 1.0, flat.spread));
        EXPECT_GT(count.rate(), theory(ebn0 + 1.0, flat.spread));
    }
}

}  // namespace

// The BPSK31 receive chain under flat, slow Rayleigh fading against the bit-error rate of
// differential BPSK there, 1 / (2 (1 + Eb/N0)) for the mean Eb/N0.

#include "measure/FadedBitErrors.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

double theory(double ebn0) {
    return 1.0 / (2.0 * (1.0 + std::pow(10.0, ebn0 / 10.0)));
}

TEST(FadedBitErrors, FlatSlowFadingFollowsTheRayleighCurveOfDifferentialBpsk) {
    FadedBitErrors measure(tables(), 1000);
    // A 1 Hz spread is still slow against 31.25 baud (the gain turns by under 1/30 of its
    // coherence per symbol) and gives ten times the independent fades of the preset's 0.1 Hz.
    FadingPreset flat = *FadingPreset::find("flat");
    flat.spread = 1.0;
    for (double ebn0 : {10.0, 17.0}) {
        SCOPED_TRACE(ebn0);
        FadedBitErrors::Count count = measure.run(flat, ebn0, 400.0, 1);
        RecordProperty("ber_at_" + std::to_string(static_cast<int>(ebn0)), count.rate());
        EXPECT_LT(count.rate(), theory(ebn0 - 1.0));
        EXPECT_GT(count.rate(), theory(ebn0 + 1.0));
    }
}

}  // namespace

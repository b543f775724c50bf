/*
 * Draws samples from a click generator at two rates and checks its click count and largest
 * magnitude.
 */
#include "channel/ClickSource.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(ClickSource, ClicksArriveAtTheirRateAndPeak) {
    constexpr double rate = 11025.0;
    for (double perSecond : {20.0, 200.0}) {
        SCOPED_TRACE(perSecond);
        ClickSource clicks(perSecond, 5000.0, rate, 9);
        const auto length = static_cast<size_t>(20000.0 / perSecond * rate);  // ~20000 clicks
        double peak = 0.0;
        for (size_t n = 0; n < length; ++n) {
            peak = std::max(peak, std::abs(clicks.next()));
        }
        double measured = static_cast<double>(clicks.count()) * rate / static_cast<double>(length);
        // With some 20000 clicks expected, 2% lets the count err by about 400.
        EXPECT_NEAR(measured, perSecond, 0.02 * perSecond);
        // Fails too if clicks close together add up past 5000.
        EXPECT_NEAR(peak, 5000.0, 1e-9);  // the decaying noise stays below the first sample
    }
}

}  // namespace

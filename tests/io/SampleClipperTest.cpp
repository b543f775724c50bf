/*
 * Runs a table of values, infinity and NaN among them, through one clipper and checks each sample
 * and the running count of limited values.
 */
#include "io/SampleClipper.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Clipping is judged after rounding: 32767.4 becomes 32767 and does not count, while 32767.6 would
// round to 32768 and does.
struct ClipCase {
    double value;
    int16_t sample;
    bool clipped;
};

TEST(SampleClipper, RoundsToNearestAndCountsWhatItLimits) {
    const ClipCase cases[] = {
        {0.4, 0, false},
        {0.6, 1, false},
        {-0.6, -1, false},
        {-1234.2, -1234, false},
        {32767.4, 32767, false},
        {32767.6, 32767, true},
        {-32768.4, -32768, false},
        {-32768.6, -32768, true},
        {1e12, 32767, true},
        {-1e12, -32768, true},
        {std::numeric_limits<double>::infinity(), 32767, true},
        {std::numeric_limits<double>::quiet_NaN(), 0, true},
    };
    SampleClipper clipper;
    uint64_t expectedClipped = 0;
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(clipper.toInt16(c.value), c.sample);
        expectedClipped += c.clipped ? 1 : 0;
        EXPECT_EQ(clipper.clippedCount(), expectedClipped);
    }
}

}  // namespace

/*
 * Pins a sine table with 256 entries per turn and peak 32767 at known points and by symmetry;
 * entry 2, 1607.8 before conversion, is expected cut to 1607.
 */
#include "common/SineTable.h"

#include <gtest/gtest.h>

namespace {

TEST(SineTable, KnownEntries) {
    SineTable table;
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 804);
    EXPECT_EQ(table[2], 1607);
    EXPECT_EQ(table[64], 32767);
    EXPECT_EQ(table[128], 0);
    EXPECT_EQ(table[192], -32767);
}

TEST(SineTable, OddAndSymmetricAboutAQuarterTurn) {
    SineTable table;
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(table[i + 128], -table[i]) << i;
    }
    for (int i = 0; i <= 64; ++i) {
        EXPECT_EQ(table[64 - i], table[64 + i]) << i;
    }
}

}  // namespace

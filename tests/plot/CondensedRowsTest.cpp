// Bounded rows for long inputs: exact until the limit, then merged in pairs by mean power, and
// what a recording of many symbols keeps.

#include "plot/CondensedRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plot/AudioWaterfall.h"
#include "plot/Constellation.h"
#include "plot/SymbolRecorder.h"

namespace {

// Row r holds the level r dB in column 0 and -r dB in column 1.
CondensedRows rowsUpTo(int count, std::size_t limit) {
    CondensedRows rows(2, limit);
    for (int r = 0; r < count; ++r) {
        std::vector<float> row = {static_cast<float>(r), static_cast<float>(-r)};
        rows.add(row);
    }
    return rows;
}

double meanLevel(std::vector<double> levels) {
    double power = 0.0;
    for (double level : levels) {
        power += std::pow(10.0, level / 10.0);
    }
    return 10.0 * std::log10(power / static_cast<double>(levels.size()));
}

TEST(CondensedRows, KeepsRowsExactlyUpToTheLimit) {
    CondensedRows rows = rowsUpTo(8, 8);
    rows.finish();
    ASSERT_EQ(rows.rows(), 8u);
    EXPECT_EQ(rows.rowsPerRow(), 1u);
    for (std::size_t r = 0; r < 8; ++r) {
        EXPECT_EQ(rows.level(r, 0), static_cast<float>(r));
        EXPECT_EQ(rows.level(r, 1), -static_cast<float>(r));
    }
}

TEST(CondensedRows, MergesNeighboursByMeanPowerPastTheLimit) {
    // The ninth row passes the limit of 8, so the eight before it become four pairs and it stays
    // pending, not yet counted in rows().
    CondensedRows rows = rowsUpTo(9, 8);
    EXPECT_EQ(rows.rows(), 4u) << "the ninth row waits for a partner";
    EXPECT_EQ(rows.rowsPerRow(), 2u);
    // Finishing turns the pending row into a fifth one. It keeps its own level of 8 dB, with no
    // missing partner averaged in.
    rows.finish();
    ASSERT_EQ(rows.rows(), 5u);
    EXPECT_NEAR(rows.level(1, 0), meanLevel({2.0, 3.0}), 1e-4);
    EXPECT_NEAR(rows.level(1, 1), meanLevel({-2.0, -3.0}), 1e-4);
    EXPECT_EQ(rows.level(4, 0), 8.0f) << "the last, shorter row";
    EXPECT_EQ(rows.arrived(), 9u);
}

TEST(CondensedRows, StaysWithinTheLimitForAnyLength) {
    for (int count : {17, 100, 1000, 4097}) {
        CondensedRows rows = rowsUpTo(count, 8);
        rows.finish();
        EXPECT_LE(rows.rows(), 8u) << count;
        // Together with the next check this fixes the row count as the length divided by the group
        // size, rounded up. 17 rows in groups of 4 make 5: 20 covers them and 16 does not.
        EXPECT_GE(rows.rows() * rows.rowsPerRow(), static_cast<std::size_t>(count)) << count;
        EXPECT_LT((rows.rows() - 1) * rows.rowsPerRow(), static_cast<std::size_t>(count)) << count;
        // Row 0 stands for rows 0 .. rowsPerRow - 1.
        std::vector<double> first;
        for (std::size_t r = 0; r < rows.rowsPerRow(); ++r) {
            first.push_back(static_cast<double>(r));
        }
        EXPECT_NEAR(rows.level(0, 0), meanLevel(first), 1e-3) << count;
    }
}

std::vector<int16_t> tone(std::size_t count) {
    std::vector<int16_t> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        // At 11025 samples per second 0.57 radians per sample is about 1000 Hz, the frequency the
        // recorder test listens on.
        samples[n] = static_cast<int16_t>(std::lround(8000.0 * std::sin(0.57 * n)));
    }
    return samples;
}

TEST(AudioWaterfall, CondensesALongWaveformIntoItsRowLimit) {
    const std::vector<int16_t> samples = tone(100 * AudioWaterfall::hop);
    AudioWaterfall waterfall(11025.0, 16);
    // Blocks that do not line up with the frames give the same frames.
    for (std::size_t at = 0; at < samples.size(); at += 700) {
        waterfall.add(
            std::span(samples).subspan(at, std::min<std::size_t>(700, samples.size() - at)));
    }
    waterfall.finish();
    EXPECT_EQ(waterfall.frames(), 100u);
    // Groups double until they fit: 100 frames in fours would need 25 rows, more than 16, while
    // eights need 13, the last one holding only 4 frames.
    EXPECT_EQ(waterfall.framesPerRow(), 8u);
    EXPECT_EQ(waterfall.rows(), 13u);
    EXPECT_EQ(waterfall.secondsPerRow(), 8.0 * AudioWaterfall::hop / 11025.0);
    // Condensing must not move the peak, so the waterfall of the whole waveform serves as the
    // reference.
    AudioWaterfall whole(samples, 11025.0);
    EXPECT_EQ(whole.strongestColumn(), waterfall.strongestColumn());
}

TEST(SymbolRecorder, BoundsWhatItKeepsOfALongReception) {
    // A symbol of 1/31.25 s takes 352.8 samples at 11025 per second, so this is about 300 symbols.
    const std::vector<int16_t> samples = tone(300 * 353);
    SymbolRecorder everything = SymbolRecorder::record(samples, ModulationMode::Bpsk, 1000);
    // At most 32 rows and 64 vectors are kept, as the checks below confirm.
    SymbolRecorder bounded(32, 64);
    bool given = false;
    // The callback hands over the whole recording once and then an empty span, which ends the
    // listening; without the flag the samples would repeat for ever.
    bounded.listen(ModulationMode::Bpsk, 1000, [&] {
        std::span<const int16_t> block = given ? std::span<const int16_t>() : samples;
        given = true;
        return block;
    });
    ASSERT_EQ(bounded.symbols(), everything.symbols());
    // With more than 256 symbols, keeping every fourth would exceed 64 vectors, so the stride has
    // to reach 8.
    ASSERT_GT(bounded.symbols(), 256u);
    EXPECT_LE(bounded.rows(), 32u);
    EXPECT_GE(bounded.rows() * bounded.symbolsPerRow(), bounded.symbols());
    EXPECT_LE(bounded.vectors.size(), 64u);
    // The loop below indexes both lists with one counter, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(bounded.previous.size(), bounded.vectors.size());
    // Each kept vector is the symbol's own, with the one received just before it.
    const std::size_t stride = bounded.symbolsPerVector();
    EXPECT_EQ(stride, 8u);
    for (std::size_t k = 0; k < bounded.vectors.size(); ++k) {
        EXPECT_EQ(bounded.vectors[k], everything.vectors[k * stride]) << k;
        // The partner is the symbol received just before, not the one kept before: for k = 1 it is
        // symbol 7, not symbol 0. The first symbol has none and gets zero.
        EXPECT_EQ(bounded.previous[k], k == 0 ? 0.0 : everything.vectors[k * stride - 1]) << k;
    }
    Constellation thinned(bounded.vectors, bounded.previous, ModulationMode::Bpsk);
    EXPECT_EQ(thinned.steps.size(), bounded.vectors.size() - 1) << "none before the first";
}

}  // namespace

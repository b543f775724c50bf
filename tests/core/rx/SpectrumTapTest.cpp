/*
 * Checks a 64-point transform and the tap that applies it to the demodulator's history whenever a
 * symbol passes through to the next sink. The transform leaves its results in bit-reversed order,
 * so bin k is found at index bitReversed(k), and the expected peak positions make sense only with
 * that in mind. The buffer is compared bit for bit with a plain reference, while the tap is
 * checked through known spectra of its windowed input.
 */
#include "rx/SpectrumTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/ModeProfile.h"
#include "common/SineTable.h"
#include "rx/Demodulator.h"

namespace {

class CountingSink : public SymbolSink {
  public:
    void putSymbol(int16_t level, int32_t q, int32_t i) override {
        ++symbols;
        // The fields of last follow putSymbol's argument order, q before i, which this braced
        // assignment depends on.
        last = {level, q, i};
    }
    void reset() override { ++resets; }

    int symbols = 0;
    int resets = 0;
    struct {
        int16_t level;
        int32_t q, i;
    } last{};
};

class SpectrumTapTest : public testing::Test {
  protected:
    // Transforms a history of these values, oldest first.
    void transformHistory(int (*valueI)(int), int (*valueQ)(int)) {
        // The values come through plain function pointers, so the lambdas passed in must not
        // capture anything.
        std::array<int32_t, 64> historyI;
        std::array<int32_t, 64> historyQ;
        for (int n = 0; n < 64; ++n) {
            historyI[static_cast<size_t>(n)] = valueI(n);
            historyQ[static_cast<size_t>(n)] = valueQ(n);
        }
        tap.transform(historyI, historyQ);
    }

    // Each member is built from those above it: the demodulator takes the table, and the tap takes
    // the demodulator and the sink.
    SineTable table;
    Demodulator demodulator{table, ModeProfile(), ModeProfile::sampleRate, 1000};
    CountingSink sink;
    SpectrumTap tap{demodulator, sink};
};

constexpr double pi = 3.141592654;

TEST(SpectrumBuffer, BitReversal) {
    // Six bits are mirrored: 59 is 111011 and becomes 110111, which is 55. Mirroring twice
    // restores the index.
    EXPECT_EQ(SpectrumBuffer::bitReversed(1), 32);
    EXPECT_EQ(SpectrumBuffer::bitReversed(3), 48);
    EXPECT_EQ(SpectrumBuffer::bitReversed(59), 55);
    EXPECT_EQ(SpectrumBuffer::bitReversed(62), 31);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(SpectrumBuffer::bitReversed(SpectrumBuffer::bitReversed(k)), k);
    }
}

// The transform one butterfly at a time, each product and sum in double precision and each
// stored value rounded to single precision.
void referenceFft(std::array<float, 64>& re, std::array<float, 64>& im) {
    // Six stages with h going from 32 to 1 combine the entries k and k + h in place. Input is in
    // natural order and output in bit-reversed order.
    for (int h = 32; h >= 1; h /= 2) {
        for (int j = 0; j < 64; j += 2 * h) {
            for (int k = j; k < j + h; ++k) {
                int r = SpectrumBuffer::bitReversed(k / h);
                // Adding 16 steps of pi / 32 is a quarter turn, which makes the first sine a
                // cosine. All pairs of a group share k / h and so the same factor; in the first
                // stage r is 0 and the factor is 1.
                double wc = static_cast<float>(std::sin((r + 16) * pi * 0.03125));
                double ws = static_cast<float>(std::sin(r * pi * 0.03125));
                double xr = re[static_cast<size_t>(k + h)];
                double xi = im[static_cast<size_t>(k + h)];
                double tr = xr * wc - ws * xi;
                double ti = xi * wc + ws * xr;
                auto u = static_cast<size_t>(k);
                // The lower entry is written first because both results need the old value at k,
                // which the last two statements overwrite.
                re[u + static_cast<size_t>(h)] = static_cast<float>(re[u] - tr);
                im[u + static_cast<size_t>(h)] = static_cast<float>(im[u] - ti);
                re[u] = static_cast<float>(re[u] + tr);
                im[u] = static_cast<float>(im[u] + ti);
            }
        }
    }
}

TEST(SpectrumBuffer, MatchesTheOneButterflyAtATimeTransformExactly) {
    std::mt19937 random(64);
    std::uniform_real_distribution<float> value(-22000.0f, 22000.0f);
    SpectrumBuffer buffer;
    for (int round = 0; round < 50; ++round) {
        std::array<float, 64> re;
        std::array<float, 64> im;
        for (size_t n = 0; n < 64; ++n) {
            re[n] = buffer.re[n] = value(random);
            im[n] = buffer.im[n] = value(random);
        }
        buffer.fft64();
        referenceFft(re, im);
        // The comparison has no tolerance, so regrouping the arithmetic or rounding at another
        // point in fft64 can fail this test.
        ASSERT_EQ(buffer.re, re) << round;
        ASSERT_EQ(buffer.im, im) << round;
    }
}

TEST_F(SpectrumTapTest, ConstantHistoryGivesTheWindowSpectrum) {
    transformHistory([](int) { return 1; }, [](int) { return 0; });
    const SpectrumBuffer& s = tap.spectrum();
    // The window is 1 - cos(2 * pi * n / 64). Its sum is 64 in bin 0, and the cosine puts -32 into
    // bins 1 and 63, found at indices 32 and 63.
    EXPECT_NEAR(s.re[0], 64.0f, 1e-4);
    EXPECT_NEAR(s.re[32], -32.0f, 1e-4);
    EXPECT_NEAR(s.re[63], -32.0f, 1e-4);
    for (int k = 0; k < 64; ++k) {
        EXPECT_NEAR(s.im[static_cast<size_t>(k)], 0.0f, 1e-4) << k;
        if (k != 0 && k != 32 && k != 63) {
            EXPECT_NEAR(s.re[static_cast<size_t>(k)], 0.0f, 1e-4) << k;
        }
    }
}

TEST_F(SpectrumTapTest, TransformsTheDemodulatorsHistoryAndForwardsTheSymbol) {
    for (int n = 0; n < 3000; ++n) {
        demodulator.processSample(static_cast<int32_t>((n * 7919) % 20001) - 10000);
    }
    tap.putSymbol(40, 123, -456);
    // A copy is needed because the next transform overwrites the tap's buffer. The fixture's
    // demodulator has no sink, so the symbol is handed over directly, with made-up values that
    // must come out unchanged.
    const SpectrumBuffer fromSymbol = tap.spectrum();
    tap.transform(demodulator.historyI(), demodulator.historyQ());
    EXPECT_EQ(tap.spectrum().re, fromSymbol.re);
    EXPECT_EQ(tap.spectrum().im, fromSymbol.im);
    EXPECT_NE(fromSymbol.re, decltype(fromSymbol.re){}) << "the history is not empty";
    EXPECT_EQ(sink.symbols, 1);
    EXPECT_EQ(sink.last.level, 40);
    EXPECT_EQ(sink.last.q, 123);
    EXPECT_EQ(sink.last.i, -456);
}

TEST_F(SpectrumTapTest, PositiveRotationPeaksAtTheNegativeBin) {
    transformHistory(
        [](int n) { return static_cast<int>(std::lround(1000 * std::cos(2 * pi * 5 * n / 64))); },
        [](int n) { return static_cast<int>(std::lround(1000 * std::sin(2 * pi * 5 * n / 64))); });
    std::array<float, 64> magnitude;
    for (size_t k = 0; k < 64; ++k) {
        magnitude[k] = std::hypot(tap.spectrum().re[k], tap.spectrum().im[k]);
    }
    auto peak = std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin();
    // The transform uses a positive exponent, so a rotation of +5 lands in bin -5, that is 59, at
    // index 55. Bins 58 and 60, at indices 23 and 15, get half of it from the window.
    EXPECT_EQ(peak, 55);
    EXPECT_NEAR(magnitude[15] / magnitude[55], 0.5, 0.02);
    EXPECT_NEAR(magnitude[23] / magnitude[55], 0.5, 0.02);
}

TEST_F(SpectrumTapTest, OldestValueHasNoWeight) {
    transformHistory([](int n) { return n == 0 ? 5000 : 0; }, [](int) { return 0; });
    for (size_t k = 0; k < 64; ++k) {
        // The comparison is exact: the window weight at n = 0 is zero itself, not merely small.
        EXPECT_EQ(tap.spectrum().re[k], 0.0f);
        EXPECT_EQ(tap.spectrum().im[k], 0.0f);
    }
}

TEST_F(SpectrumTapTest, ResetReachesTheDecoderOnce) {
    tap.reset();
    EXPECT_EQ(sink.resets, 1);
    EXPECT_EQ(sink.symbols, 0);
}

}  // namespace

// What the scope takes from the receiver: the close-up spectrum puts a tone on the right side of
// the centre frequency, and the constellation of a clean signal sits in tight clusters at the
// decision regions' middles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "driver/AlphabetLoader.h"
#include "driver/Transmitter.h"
#include "plot/Constellation.h"
#include "plot/SymbolRecorder.h"

namespace {

// Takes the samples that sendFrame hands over one at a time and keeps them in order, ready to be
// passed to SymbolRecorder::record.
struct SampleCollector {
    std::vector<int16_t> samples;
    void write(int16_t sample) { samples.push_back(sample); }
};

// A sine at the transmitter's sample rate, starting at phase zero. The peak of 16000 is about half
// of what 16 bits hold, so no sample overflows the cast.
std::vector<int16_t> tone(double frequency, double seconds) {
    const double rate = Transmitter::sampleRate;
    // The cast drops a fraction of a sample, so the tone may be up to one sample shorter than
    // asked.
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<int16_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * frequency * n / rate)));
    }
    return samples;
}

struct ToneCase {
    const char* name;
    double offset;  // Hz from the receiver's centre frequency
    friend void PrintTo(const ToneCase& row, std::ostream* out) { *out << row.name; }
};

class CloseUpSpectrum : public ::testing::TestWithParam<ToneCase> {};

TEST_P(CloseUpSpectrum, ShowsAToneAtItsOffsetFromTheCentre) {
    const int16_t centre = 1500;
    // One second holds about 31 symbols at 31.25 per second, so more than 20 leaves room for the
    // clock to settle and still gives the sum below at least 16 rows.
    SymbolRecorder recorder =
        SymbolRecorder::record(tone(centre + GetParam().offset, 1.0), ModulationMode::Bpsk, centre);
    ASSERT_GT(recorder.symbols(), 20u);
    std::vector<double> power(SymbolRecorder::bins, 0.0);
    // From the fifth symbol on the tap's 64 values all hold the tone.
    for (std::size_t symbol = 5; symbol < recorder.symbols(); ++symbol) {
        for (int column = 0; column < SymbolRecorder::bins; ++column) {
            // Levels are in decibels and must become power again before they are added: 20 dB
            // counts as 100, 10 dB as 10. Adding the decibels themselves would let quiet rows
            // weigh as much as loud ones.
            power[static_cast<std::size_t>(column)] +=
                std::pow(10.0, recorder.level(symbol, column) / 10.0);
        }
    }
    int strongest = static_cast<int>(std::max_element(power.begin(), power.end()) - power.begin());
    // A tone between two columns shows in the nearer one, so it may be half a column's width away.
    // The tiny extra term absorbs rounding when the tone lies exactly halfway.
    EXPECT_NEAR(SymbolRecorder::columnOffset(strongest), GetParam().offset,
                SymbolRecorder::binWidth / 2.0 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CloseUpSpectrum,
                         ::testing::Values(ToneCase{"AtTheCentre", 0.0},
                                           ToneCase{"Above100Hz", 100.0},
                                           ToneCase{"Below100Hz", -100.0},
                                           ToneCase{"Above200Hz", 203.0},
                                           ToneCase{"Below60Hz", -60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SymbolRecorder, KeepsOneVectorAndOneSpectrumRowPerSymbol) {
    // Half a second at 31.25 symbols per second is 15.6 symbols, so the tolerance of 1.5 accepts
    // 15, 16 or 17.
    SymbolRecorder recorder = SymbolRecorder::record(tone(1000.0, 0.5), ModulationMode::Bpsk, 1000);
    // 31.25 symbols per second, give or take the clock's settling.
    EXPECT_NEAR(static_cast<double>(recorder.symbols()), 15.6, 1.5);
    EXPECT_EQ(recorder.rows(), recorder.symbols());
    EXPECT_EQ(recorder.vectors.size(), recorder.symbols());
    EXPECT_EQ(recorder.spectrum, nullptr);
}

struct ClusterCase {
    const char* name;
    ModulationMode mode;
    int regions;
    friend void PrintTo(const ClusterCase& row, std::ostream* out) { *out << row.name; }
};

class CleanConstellation : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(CleanConstellation, HasItsPhaseStepsInTightClustersAtEveryRegionMiddle) {
    const ClusterCase& param = GetParam();
    // Transmitter, receiver and constellation all get the same mode, and both ends use 1000 Hz. A
    // difference in frequency would turn every phase step away from its region's middle.
    Transmitter transmitter(param.mode, 1000);
    const std::string alphabet = std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt";
    // The encoder gets its character codes here, before sendFrame has to encode the text. Without
    // them the test stops rather than judging a meaningless signal.
    ASSERT_TRUE(AlphabetLoader(stderr, alphabet.c_str()).load(transmitter.encoder()));
    SampleCollector collector;
    transmitter.sendFrame("Clusters of a clean signal, 0123456789 and more!", collector);
    SymbolRecorder recorder = SymbolRecorder::record(collector.samples, param.mode, 1000);
    Constellation constellation(recorder.vectors, param.mode);
    ASSERT_EQ(constellation.regionCount(), param.regions);
    // With 10 steps skipped at the start and 2 at the end, more than 100 steps leave at least 89
    // to check.
    ASSERT_GT(constellation.steps.size(), 100u);

    // The first symbols fill the matched filter and settle the symbol clock; the last ones
    // fade the carrier out.
    const std::size_t settled = 10;
    const std::size_t fading = 2;
    std::vector<int> population(static_cast<std::size_t>(param.regions), 0);
    // Adding to k instead of subtracting from size() avoids the wrap-around of an unsigned
    // difference when there are fewer steps than fading.
    for (std::size_t k = settled; k + fading < constellation.steps.size(); ++k) {
        std::complex<double> step = constellation.steps[k];
        int region = constellation.regionOf(step);
        ++population[static_cast<std::size_t>(region)];
        std::complex<double> middle = std::polar(1.0, constellation.regionCentre(region));
        // A point within 0.3 of a unit vector is at most about 17.5 degrees off in phase, well
        // inside the 45 degrees from a QPSK region's middle to its edge. The distance also bounds
        // the error in magnitude.
        EXPECT_LT(std::abs(step - middle), 0.3) << "step " << k << " at " << step;
    }
    for (int region = 0; region < param.regions; ++region) {
        // The loop above checks only regions that occur. This count makes sure that the text
        // produced each phase step at least six times.
        EXPECT_GT(population[static_cast<std::size_t>(region)], 5) << "region " << region;
    }
    // Without noise the vectors themselves keep one magnitude up to the data's own ripple.
    for (std::size_t k = settled; k + fading < constellation.points.size(); ++k) {
        EXPECT_NEAR(std::abs(constellation.points[k]), 1.0, 0.3) << "vector " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CleanConstellation,
                         ::testing::Values(ClusterCase{"Bpsk", ModulationMode::Bpsk, 2},
                                           ClusterCase{"Qpsk", ModulationMode::Qpsk, 4},
                                           ClusterCase{"QpskReverse", ModulationMode::QpskReverse,
                                                       4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Constellation, AssignsPhaseStepsToTheNearestRegion) {
    Constellation bpsk({}, ModulationMode::Bpsk);
    Constellation qpsk({}, ModulationMode::Qpsk);
    // The two BPSK regions meet at a quarter turn, about 1.571, so 1.5 and 1.7 fall on different
    // sides.
    EXPECT_EQ(bpsk.regionOf(std::polar(1.0, 1.5)), 0);
    EXPECT_EQ(bpsk.regionOf(std::polar(1.0, 1.7)), 1);
    EXPECT_EQ(bpsk.regionOf(std::polar(1.0, -1.5)), 0);
    // With four regions the first edge is at an eighth of a turn, about 0.785, between 0.7 and
    // 0.9.
    EXPECT_EQ(qpsk.regionOf(std::polar(1.0, 0.7)), 0);
    EXPECT_EQ(qpsk.regionOf(std::polar(1.0, 0.9)), 1);
    // 3.1 and -3.1 lie on either side of the half turn, where the angle jumps from +pi to -pi.
    // Both must land in region 2.
    EXPECT_EQ(qpsk.regionOf(std::polar(1.0, 3.1)), 2);
    EXPECT_EQ(qpsk.regionOf(std::polar(1.0, -3.1)), 2);
    EXPECT_EQ(qpsk.regionOf(std::polar(1.0, -1.6)), 3);
}

TEST(Constellation, TurnsEachVectorBackByThePreviousPhase) {
    // Steps of +90 degrees at growing magnitude, after a zero vector that gives no step.
    std::vector<std::complex<double>> vectors = {0.0, {3.0, 0.0}, {0.0, 3.0}, {-3.0, 0.0}};
    Constellation constellation(vectors, ModulationMode::Qpsk);
    // Four vectors make three neighbouring pairs, but the first pair starts at zero, which has no
    // phase to turn back by. That leaves two steps.
    ASSERT_EQ(constellation.steps.size(), 2u);
    // The points are scaled by the root of their mean square. The zero vector counts too: (0 + 9 +
    // 9 + 9) / 4 = 27 / 4, so a magnitude of 3 becomes about 1.155.
    const double scale = 1.0 / std::sqrt(27.0 / 4.0);
    // Index 1 is still the second vector, so the zero vector keeps its place among the points
    // although it gives no step.
    EXPECT_NEAR(std::abs(constellation.points[1] - std::complex<double>(3.0 * scale, 0.0)), 0.0,
                1e-12);
    for (std::complex<double> step : constellation.steps) {
        // Only the previous phase is taken out, not the previous magnitude. The last vector, -3
        // after a phase of 90 degrees, turns back to 3i and is then scaled.
        EXPECT_NEAR(std::abs(step - std::complex<double>(0.0, 3.0 * scale)), 0.0, 1e-12);
    }
}

}  // namespace

// The error-rate sweep: its SNR points, reproducibility from the seed whatever the thread count,
// and error rates that make sense at the ends of the range, for every mode.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "band/WorkerPool.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "measure/DbpskReference.h"
#include "measure/ErrorRateSweep.h"
#include "measure/NoisyTrial.h"

namespace {

// Loaded on the first call and then shared by the tests, so the alphabet file is read once.
const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

// The seed is fixed so that each run of the tests sees the same phrases and noise. Fields not set
// here, such as the thread count and the channel, keep their defaults until a test changes them.
ErrorRateSweep::Settings settings(std::vector<ModeProfile> modes, double from, double to,
                                  double step, std::size_t trials) {
    ErrorRateSweep::Settings result;
    result.modes = std::move(modes);
    result.snrFrom = from;
    result.snrTo = to;
    result.step = step;
    result.trials = trials;
    result.seed = 20;
    return result;
}

TEST(ErrorRateSweep, StepsFromTheFirstSnrWithoutPassingTheLast) {
    const auto points = [](double from, double to, double step) {
        return ErrorRateSweep(settings({ModulationMode::Bpsk}, from, to, step, 1), tables()).snrs();
    };
    // The range of 40 dB in steps of 2 gives 20 steps and so 21 points, both ends included.
    std::vector<double> full = points(-20.0, 20.0, 2.0);
    ASSERT_EQ(full.size(), 21u);
    EXPECT_DOUBLE_EQ(full.front(), -20.0);
    EXPECT_DOUBLE_EQ(full.back(), 20.0);
    // Tenths do not add up exactly in binary; the end point must still be there.
    EXPECT_EQ(points(0.0, 0.3, 0.1).size(), 4u);
    // A range that is no multiple of the step stops short of its end: after 9 the next point would
    // be 12, past 10.
    EXPECT_EQ(points(0.0, 10.0, 3.0), (std::vector<double>{0.0, 3.0, 6.0, 9.0}));
    EXPECT_EQ(points(5.0, 5.0, 1.0), (std::vector<double>{5.0}));
}

// Each call spoils one setting and leaves the others usable: no modes, a zero step, a last SNR
// below the first, and no trials.
TEST(ErrorRateSweep, RefusesSettingsWithoutPoints) {
    EXPECT_THROW(ErrorRateSweep(settings({}, 0.0, 1.0, 1.0, 1), tables()), std::invalid_argument);
    EXPECT_THROW(ErrorRateSweep(settings({ModulationMode::Bpsk}, 0.0, 1.0, 0.0, 1), tables()),
                 std::invalid_argument);
    EXPECT_THROW(ErrorRateSweep(settings({ModulationMode::Bpsk}, 2.0, 1.0, 1.0, 1), tables()),
                 std::invalid_argument);
    EXPECT_THROW(ErrorRateSweep(settings({ModulationMode::Bpsk}, 0.0, 1.0, 1.0, 0), tables()),
                 std::invalid_argument);
}

TEST(ErrorRateSweep, GivesTheSameFiguresForTheSameSeedOnAnyNumberOfThreads) {
    const auto errorsOf = [](const ErrorRateSweep::Settings& chosen) {
        std::vector<std::size_t> errors;
        for (const ErrorRateSweep::Point& point : ErrorRateSweep(chosen, tables()).run()) {
            errors.push_back(point.errors);
        }
        return errors;
    };
    // SNRs where some characters are lost, so that the noise is seen to repeat as well as the
    // phrases.
    ErrorRateSweep::Settings chosen =
        settings({ModulationMode::Bpsk, ModulationMode::Qpsk}, -14.0, -12.0, 2.0, 2);
    chosen.threads = 1;
    const std::vector<std::size_t> single = errorsOf(chosen);
    // Two modes at -14 and -12 dB make four points.
    ASSERT_EQ(single.size(), 4u);
    // Each point must lose some characters but not as many as were sent in its 2 trials. A count
    // stuck at zero could not show that the noise differs between runs.
    for (std::size_t errors : single) {
        EXPECT_GT(errors, 0u);
        EXPECT_LT(errors, 2 * NoisyTrial::phraseLength);
    }
    chosen.threads = 3;
    EXPECT_EQ(errorsOf(chosen), single);
    // A neighbouring seed must change the figures, or the equality above could come from a sweep
    // that ignores its seed.
    chosen.seed += 1;
    EXPECT_NE(errorsOf(chosen), single);
}

TEST(ErrorRateSweep, WritesOneCsvRowPerPoint) {
    ErrorRateSweep sweep(settings({ModulationMode::Bpsk}, 20.0, 20.0, 1.0, 1), tables());
    std::ostringstream csv;
    // The row comes from the point passed in, a QPSK one at -3 dB that this sweep would not
    // measure itself. Only the trials column, 1, is taken from the sweep's settings; 25 errors in
    // 100 characters give the rate 0.25.
    sweep.writeCsv({{ModulationMode::Qpsk, -3.0, 100, 25}}, csv);
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "mode,snr_db,ebn0_db,trials,characters,errors,cer,dbpsk_ber");
    // The reference figures go through a stream with default formatting, so their digits can match
    // those in the file exactly.
    std::ostringstream expectedRow;
    expectedRow << "QPSK31,-3," << DbpskReference::ebn0(-3.0) << ",1,100,25,0.25,"
                << DbpskReference::bitErrorRate(-3.0) << "\n";
    EXPECT_EQ(csv.str().substr(csv.str().find('\n') + 1), expectedRow.str());
}

TEST(ErrorRateSweep, WithAChannelMeasuresNoiseAloneAsBeforeAndThenTheChannel) {
    ErrorRateSweep::Settings chosen = settings({ModulationMode::Bpsk}, -12.0, 0.0, 6.0, 3);
    const std::vector<ErrorRateSweep::Point> alone = ErrorRateSweep(chosen, tables()).run();
    chosen.channel = ChannelSettings{};
    chosen.channel->fading = FadingPreset::find("flat");
    chosen.channelName = "flat";
    ErrorRateSweep sweep(chosen, tables());
    const std::vector<ErrorRateSweep::Point> both = sweep.run();
    // Three SNRs give 3 points without a channel and 6 with one: first the noise-alone half, then
    // the impaired half in the same order of SNR.
    ASSERT_EQ(both.size(), 2 * alone.size());
    std::size_t aloneErrors = 0;
    std::size_t fadedErrors = 0;
    for (std::size_t k = 0; k < alone.size(); ++k) {
        EXPECT_FALSE(both[k].impaired);
        // Equal counts show that adding a channel leaves the seeds and noise of the first half
        // untouched.
        EXPECT_EQ(both[k].errors, alone[k].errors);
        EXPECT_TRUE(both[alone.size() + k].impaired);
        EXPECT_EQ(both[alone.size() + k].snr, alone[k].snr);
        aloneErrors += alone[k].errors;
        fadedErrors += both[alone.size() + k].errors;
    }
    // At 7 to 19 dB Eb/N0 noise alone loses almost nothing; Rayleigh fading loses a lot.
    EXPECT_GT(fadedErrors, aloneErrors + 20);
    std::ostringstream csv;
    // The first point is noise alone at -12 dB and the last is faded at 0 dB, so the two rows show
    // both values of the channel column.
    sweep.writeCsv({both.front(), both.back()}, csv);
    std::string text = csv.str();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "mode,snr_db,ebn0_db,trials,characters,errors,cer,dbpsk_ber,channel,"
              "rayleigh_dbpsk_ber");
    // Six characters keep four decimals, as in 0.1234. The CSV may print more digits than that, so
    // only the start of the number is compared.
    EXPECT_NE(text.find(",awgn," +
                        std::to_string(DbpskReference::rayleighBitErrorRate(-12.0)).substr(0, 6)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",flat,"), std::string::npos) << text;
}

// The arguments after the seed and mode are the point and the trial. Each of the first comparisons
// changes one argument from the base; the last swaps 1 and 2, which a seed built from their sum, 3
// both times, would not tell apart.
TEST(ErrorRateSweep, GivesEveryTrialItsOwnSeed) {
    const uint64_t base = ErrorRateSweep::trialSeed(5, ModulationMode::Bpsk, 0, 0);
    EXPECT_NE(base, ErrorRateSweep::trialSeed(6, ModulationMode::Bpsk, 0, 0));
    EXPECT_NE(base, ErrorRateSweep::trialSeed(5, ModulationMode::Qpsk, 0, 0));
    EXPECT_NE(base, ErrorRateSweep::trialSeed(5, *ModeProfile::parse("BPSK63"), 0, 0));
    EXPECT_NE(base, ErrorRateSweep::trialSeed(5, ModulationMode::Bpsk, 1, 0));
    EXPECT_NE(base, ErrorRateSweep::trialSeed(5, ModulationMode::Bpsk, 0, 1));
    // Point and trial numbers must not stand in for each other.
    EXPECT_NE(ErrorRateSweep::trialSeed(5, ModulationMode::Bpsk, 1, 2),
              ErrorRateSweep::trialSeed(5, ModulationMode::Bpsk, 2, 1));
}

struct ModeCase {
    const char* name;
    ModeProfile mode;
    friend void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }
};

class SweepEnds : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SweepEnds, MakesNoErrorsAt20DecibelsAndAlmostOnlyErrorsAtMinus20) {
    // A step of 40 dB makes the two ends the only points.
    ErrorRateSweep sweep(settings({GetParam().mode}, -20.0, 20.0, 40.0, 2), tables());
    std::vector<ErrorRateSweep::Point> points = sweep.run();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].characters, 2 * NoisyTrial::phraseLength);
    EXPECT_GT(points[0].errorRate(), 0.8);
    // The rate can pass 1 because inserted characters count as errors too: 6 edits against a
    // phrase of 4 would be 1.5.
    EXPECT_LT(points[0].errorRate(), 1.6);
    EXPECT_EQ(points[1].errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SweepEnds,
                         ::testing::Values(ModeCase{"Bpsk", ModulationMode::Bpsk},
                                           ModeCase{"Qpsk", ModulationMode::Qpsk},
                                           ModeCase{"QpskReverse", ModulationMode::QpskReverse},
                                           ModeCase{"Bpsk63", *ModeProfile::parse("BPSK63")},
                                           ModeCase{"Qpsk125R", *ModeProfile::parse("Q125R")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoisyTrial, ReceivesARandomPrintablePhraseIntactInLittleNoise) {
    NoisyTrial trial(tables(), 1500);
    NoisyTrial::Result result = trial.run(ModulationMode::Qpsk, 30.0, 99);
    ASSERT_EQ(result.phrase.size(), NoisyTrial::phraseLength);
    for (char c : result.phrase) {
        // Space to tilde are the 95 printable ASCII characters.
        EXPECT_TRUE(c >= ' ' && c <= '~') << static_cast<int>(c);
    }
    EXPECT_EQ(result.received, result.phrase);
    EXPECT_EQ(result.errors, 0u);
    // The phrase is drawn from the seed, so another seed on the same trial object must give
    // another one.
    EXPECT_NE(trial.run(ModulationMode::Qpsk, 30.0, 100).phrase, result.phrase);
}

TEST(DbpskReference, AddsTheBandwidthRatioAndFollowsTheExponential) {
    // This is 10 log10(80), so Eb/N0 at this bit rate is 80 times the SNR.
    EXPECT_NEAR(DbpskReference::ebn0(0.0), 19.0309, 1e-4);
    // Eb/N0 of 0 dB is a ratio of 1.
    EXPECT_NEAR(DbpskReference::bitErrorRate(-19.0309), 0.5 * std::exp(-1.0), 1e-5);
    // Far below the noise the ratio is nearly 0 and the rate 0.5 exp(-ratio) approaches one half,
    // that of guessing.
    EXPECT_NEAR(DbpskReference::bitErrorRate(-60.0), 0.5, 1e-3);
    // Each doubling of the bit rate halves the energy per bit at the same SNR.
    EXPECT_NEAR(DbpskReference::ebn0(0.0, *ModeProfile::parse("QPSK63")), 16.0206, 1e-4);
    // Two doublings of the bit rate leave a ratio of 20, hence 13.0103 dB.
    EXPECT_NEAR(DbpskReference::ebn0(0.0, *ModeProfile::parse("BPSK125")), 13.0103, 1e-4);
}

TEST(ErrorRateSweep, NamesTheModeAndItsBitRateInTheCsv) {
    ErrorRateSweep sweep(settings({ModulationMode::Bpsk}, 20.0, 20.0, 1.0, 1), tables());
    std::ostringstream csv;
    sweep.writeCsv({{*ModeProfile::parse("q125r"), 0.0, 50, 0}}, csv);
    // The lower-case short name comes out as the full mode name. The leading newline ties the
    // match to the start of a row, and 13.0103 shows that the Eb/N0 follows the mode's own bit
    // rate.
    EXPECT_NE(csv.str().find("\nQPSK125R,0,13.0103,1,50,0,0,"), std::string::npos) << csv.str();
}

TEST(WorkerPool, RunsEveryTaskOnceAndPassesOnAFailure) {
    // The counters are atomic so that a task run twice on different threads would be counted as 2,
    // not lost in a data race.
    std::vector<std::atomic<int>> runs(1000);
    WorkerPool pool(4);
    pool.forEach(runs.size(), [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].load(), 1) << "task " << k;
    }
    // The exception starts inside a task and must reach the caller of forEach.
    EXPECT_THROW(pool.forEach(100,
                              [](std::size_t k) {
                                  if (k == 37) {
                                      throw std::runtime_error("task failed");
                                  }
                              }),
                 std::runtime_error);
    // A request for zero threads must still give one, or no task could run.
    EXPECT_GE(WorkerPool(0).threads(), 1u);
}

}  // namespace

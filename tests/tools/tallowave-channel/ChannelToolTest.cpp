// tallowave-channel, run as a program: the noise level it promises, reproducibility, the
// frequency and clock impairments, clipping, errors, and decoding through a noisy channel.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "Tallowave.h"
#include "ToneMeter.h"

namespace {

const std::string channelTool = TALLOWAVE_CHANNEL_EXECUTABLE;
const std::string wavTool = TALLOWAVE_WAV_EXECUTABLE;
constexpr double rate = 11025.0;

// A sine starting at phase zero, rounded to integers. The amplitude must not exceed 32767, or the
// cast to 16 bits would not keep the value.
std::vector<int16_t> tone(double frequency, double amplitude, size_t count) {
    std::vector<int16_t> samples(count);
    for (size_t n = 0; n < count; ++n) {
        double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
        samples[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return samples;
}

std::vector<double> asDoubles(const std::vector<int16_t>& samples) {
    return {samples.begin(), samples.end()};
}

// The average of the squares: A * A / 2 for a sine of amplitude A over whole cycles. An empty
// vector gives NaN.
double meanPower(const std::vector<double>& samples) {
    double sum = 0.0;
    for (double sample : samples) {
        sum += sample * sample;
    }
    return sum / static_cast<double>(samples.size());
}

// SNR in a 2500 Hz bandwidth of `noisy` against `clean`: the difference is the noise, of which
// 2500 / 5512.5 falls in that bandwidth.
double measuredSnr(const std::vector<int16_t>& clean, const std::vector<int16_t>& noisy) {
    // Indexes both vectors by the length of `clean`, so `noisy` must be at least as long; the
    // caller asserts equal sizes first.
    std::vector<double> noise(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        noise[i] = static_cast<double>(noisy[i]) - static_cast<double>(clean[i]);
    }
    // Noise spread evenly up to half the sample rate is assumed. For a clean tone of amplitude
    // 1000 the mean power is 500000, so 0 dB needs a total noise power of 500000 * 5512.5 / 2500 =
    // 1102500, an RMS value of 1050.
    double noiseIn2500Hz = meanPower(noise) * 2500.0 / 5512.5;
    return 10.0 * std::log10(meanPower(asDoubles(clean)) / noiseIn2500Hz);
}

TEST(ChannelTool, NoiseGivesTheRequestedSnrIn2500Hz) {
    ScratchDirectory dir;
    std::vector<int16_t> clean = tone(1000.0, 1000.0, 400000);
    // With 400000 samples the power of independent Gaussian noise is estimated to about 0.01 dB,
    // well inside the 0.2 dB allowed. The low amplitude leaves room for the noise at -10 dB, about
    // 3320 RMS.
    dir.writeSamples("clean.txt", clean);
    struct SnrCase {
        const char* option;
        double snr;  // dB in 2500 Hz that the option asks for
    };
    // Eb/N0 turns into SNR by the ratio of bit rate to bandwidth: 20 dB at 31.25 bits per second
    // is 20 - 19.03 = 0.97 dB. The same option gives 3.98 dB at 62.5 and 6.99 dB at 125. Without a
    // mode, 31.25 is expected.
    const SnrCase cases[] = {
        {"--snr 10", 10.0},
        {"--snr 0", 0.0},
        {"--snr -10", -10.0},
        {"--snr 30", 30.0},
        {"--ebn0 20", 20.0 + 10.0 * std::log10(31.25 / 2500.0)},
        {"--ebn0 20 --mode QPSK63", 20.0 + 10.0 * std::log10(62.5 / 2500.0)},
        {"--ebn0 20 -m b125", 20.0 + 10.0 * std::log10(125.0 / 2500.0)},
    };
    for (const SnrCase& c : cases) {
        SCOPED_TRACE(c.option);
        ScratchDirectory::Result result =
            dir.run(channelTool + " clean.txt noisy.txt --seed 3 " + c.option);
        // Must stop the test on failure, because noisy.txt may still hold the output of the
        // preceding case and would be measured instead.
        ASSERT_EQ(result.status, 0) << result.errors;
        // The leading space keeps "10 clipped" from matching. Clipped samples would also distort
        // the difference that measuredSnr takes for noise.
        EXPECT_NE(result.errors.find(" 0 clipped"), std::string::npos) << result.errors;
        std::vector<int16_t> noisy = dir.readSamples("noisy.txt");
        ASSERT_EQ(noisy.size(), clean.size());
        double snr = measuredSnr(clean, noisy);
        // Keeps the measured value in the test report, also when the check passes.
        RecordProperty(c.option, std::to_string(snr));
        EXPECT_NEAR(snr, c.snr, 0.2);
    }
}

TEST(ChannelTool, TheSeedMakesRunsReproducible) {
    ScratchDirectory dir;
    dir.writeSamples("clean.txt", tone(800.0, 5000.0, 20000));
    // Names no output file, so the waveform goes to standard output and the shell redirects it.
    // The third run instead reads standard input through "-" and writes a named file, and must
    // give the same text.
    const std::string noisy = channelTool + " clean.txt --snr 5 --offset 20 --drift 50 ";
    ASSERT_EQ(dir.run(noisy + "--seed 99 > a.txt").status, 0);
    ASSERT_EQ(dir.run(noisy + "--seed 99 > b.txt").status, 0);
    ASSERT_EQ(dir.run("cat clean.txt | " + channelTool +
                      " - c.txt --snr 5 --offset 20 --drift 50 --seed 99")
                  .status,
              0);
    ASSERT_EQ(dir.run(noisy + "--seed 100 > d.txt").status, 0);
    EXPECT_EQ(dir.readText("a.txt"), dir.readText("b.txt"));
    EXPECT_EQ(dir.readText("a.txt"), dir.readText("c.txt"));
    EXPECT_NE(dir.readText("a.txt"), dir.readText("d.txt"));
    // With no seed given, the tool has to report the one it used, so that the run can be repeated.
    ScratchDirectory::Result unseeded = dir.run(channelTool + " clean.txt e.txt --snr 5");
    EXPECT_NE(unseeded.errors.find("noise seed "), std::string::npos) << unseeded.errors;
}

TEST(ChannelTool, WithoutImpairmentsTheWaveformPassesUnchanged) {
    ScratchDirectory dir;
    // Covers both ends of the 16-bit range and the lenient parsing: an empty line reads as 0, and
    // "  12 junk" as 12, its leading blanks and trailing text ignored.
    dir.writeText("in.txt", "5\n-32768\n32767\n\n  12 junk\n");
    ScratchDirectory::Result result = dir.run(channelTool + " in.txt");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "5\n-32768\n32767\n0\n12\n");
}

TEST(ChannelTool, OffsetMovesTheToneAndDriftStretchesTime) {
    ScratchDirectory dir;
    dir.writeSamples("tone.txt", tone(1000.0, 10000.0, 110250));
    struct ImpairmentCase {
        const char* option;
        double frequency;  // Hz where the tone must appear
        double length;     // samples expected
    };
    // A positive drift makes the output longer and its tones lower: 2000 ppm turns 110250 samples
    // into about 110470 and 1000 Hz into 998.0 Hz.
    const ImpairmentCase cases[] = {
        {"--offset 37", 1037.0, 110250.0},
        {"--offset -250", 750.0, 110250.0},
        {"--drift 2000", 1000.0 / 1.002, 110250.0 * 1.002},
        {"--drift -500", 1000.0 / 0.9995, 110250.0 * 0.9995},
    };
    for (const ImpairmentCase& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(dir.run(channelTool + " tone.txt out.txt " + c.option).status, 0);
        std::vector<double> out = asDoubles(dir.readSamples("out.txt"));
        EXPECT_NEAR(static_cast<double>(out.size()), c.length, 2.0);
        // Also a sharp test of the frequency: over ten seconds, a tone 0.1 Hz away from the
        // expected place would correlate to nearly nothing.
        EXPECT_NEAR(ToneMeter::amplitude(out, c.frequency, rate), 10000.0, 100.0);
        // Leaves out the drift cases, which move the tone to just 998.0 and 1000.5 Hz. For the
        // offsets, nothing of the original tone or of a mirror image there may remain.
        if (std::abs(c.frequency - 1000.0) > 10.0) {
            EXPECT_LT(ToneMeter::amplitude(out, 1000.0, rate), 100.0);
        }
    }
}

// The level in dB of each block of 105 samples (ten cycles of 1050 Hz), against amplitude 1.
std::vector<double> blockLevels(const std::vector<double>& samples) {
    // Whole cycles make the mean power independent of the phase at which a block starts. At 11025
    // samples per second a cycle of 1050 Hz is 10.5 samples.
    constexpr size_t block = 105;
    std::vector<double> levels;
    // Samples after the last full block are dropped.
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        std::vector<double> part(samples.begin() + static_cast<ptrdiff_t>(start),
                                 samples.begin() + static_cast<ptrdiff_t>(start + block));
        // Doubling the mean power A * A / 2 gives back the amplitude, so A = 10000 reads as 80 dB.
        levels.push_back(20.0 * std::log10(std::sqrt(2.0 * meanPower(part))));
    }
    return levels;
}

TEST(ChannelTool, QsbSwingsByItsDepthOverItsPeriod) {
    ScratchDirectory dir;
    // Ten seconds hold four periods of 2.5 s, and 1050 Hz is the frequency blockLevels is made
    // for.
    dir.writeSamples("tone.txt", tone(1050.0, 10000.0, 110250));
    ASSERT_EQ(dir.run(channelTool + " tone.txt out.txt --qsb 12:2.5").status, 0);
    std::vector<double> levels = blockLevels(asDoubles(dir.readSamples("out.txt")));
    auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_NEAR(*high - *low, 12.0, 0.02 * 12.0);
    EXPECT_NEAR(*high, 80.0, 0.05);  // 20 log10(10000): the QSB starts at its top
    // The bottoms fall at 1.25 s, 3.75 s, 6.25 s and 8.75 s.
    std::vector<double> bottoms;
    for (size_t k = 1; k + 1 < levels.size(); ++k) {
        // Strict on the left and not on the right, so two equal blocks at a bottom count once. The
        // 1 dB margin above the lowest level rejects small ripples elsewhere on the curve.
        if (levels[k] < levels[k - 1] && levels[k] <= levels[k + 1] && levels[k] < *low + 1.0) {
            // The time of the middle of block k, in seconds.
            bottoms.push_back((static_cast<double>(k) + 0.5) * 105.0 / rate);
        }
    }
    ASSERT_EQ(bottoms.size(), 4u);
    // Four bottoms span three periods; averaging over them reduces the error from the block length
    // of about 9.5 ms.
    EXPECT_NEAR((bottoms.back() - bottoms.front()) / 3.0, 2.5, 0.02 * 2.5);
}

TEST(ChannelTool, CarriersAndMixedRecordingsComeInAtTheirLevels) {
    ScratchDirectory dir;
    dir.writeSamples("signal.txt", tone(1000.0, 4000.0, 44100));
    // Its amplitude of 100 must not show in the result: the expected levels follow from the
    // signal's 4000 alone, so -10 dB gives 4000 * 0.316 = 1265.
    dir.writeSamples("neighbour.txt", tone(2500.0, 100.0, 22050));  // half as long
    // The same recording at another sample rate and in another format, which the tool has to bring
    // back to 11025 Hz before mixing.
    ASSERT_EQ(dir.run(wavTool + " to-audio neighbour.txt neighbour.wav --rate 48000").status, 0);
    struct LevelCase {
        const char* options;
        double frequency;  // Hz of the added component
        double amplitude;  // it must have
        size_t first;      // sample range it is measured over
        size_t last;
    };
    // A carrier or recording DB above the signal's mean power has 10^(DB/20) its RMS value.
    const LevelCase cases[] = {
        {"--carrier 1500:-6", 1500.0, 4000.0 * std::pow(10.0, -6.0 / 20.0), 0, 44100},
        {"--carrier 700:3 --carrier 3100:-20", 3100.0, 400.0, 0, 44100},
        {"--carrier 700:3 --carrier 3100:-20", 700.0, 4000.0 * std::pow(10.0, 3.0 / 20.0), 0,
         44100},
        {"--mix neighbour.txt:-10", 2500.0, 4000.0 * std::pow(10.0, -10.0 / 20.0), 0, 22050},
        {"--mix neighbour.wav:-10", 2500.0, 4000.0 * std::pow(10.0, -10.0 / 20.0), 100, 21950},
        {"--mix neighbour.txt:-10", 2500.0, 0.0, 22050, 44100},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.options);
        ScratchDirectory::Result result = dir.run(channelTool + " signal.txt out.txt " + c.options);
        ASSERT_EQ(result.status, 0) << result.errors;
        std::vector<double> out = asDoubles(dir.readSamples("out.txt"));
        ASSERT_EQ(out.size(), 44100u);
        std::vector<double> part(out.begin() + static_cast<ptrdiff_t>(c.first),
                                 out.begin() + static_cast<ptrdiff_t>(c.last));
        // The floor of 1.0 is for the case that expects amplitude 0, where 2 % would allow no
        // deviation at all.
        EXPECT_NEAR(ToneMeter::amplitude(part, c.frequency, rate), c.amplitude,
                    std::max(0.02 * c.amplitude, 1.0));
        // The signal itself must keep its level whatever is added.
        EXPECT_NEAR(ToneMeter::amplitude(part, 1000.0, rate), 4000.0, 0.01 * 4000.0);
    }
}

TEST(ChannelTool, ATransmitterClockErrorRaisesTonesAndShortensTime) {
    ScratchDirectory dir;
    dir.writeSamples("tone.txt", tone(2000.0, 10000.0, 110250));
    for (double ppm : {1000.0, -2500.0}) {
        SCOPED_TRACE(ppm);
        ASSERT_EQ(dir.run(channelTool + " tone.txt out.txt --clock " + std::to_string(ppm)).status,
                  0);
        std::vector<double> out = asDoubles(dir.readSamples("out.txt"));
        // Recovers the clock error from the length: 1000 ppm shortens 110250 samples to about
        // 110140. Rounding to a whole sample costs some 9 ppm, within the 20 ppm allowed there.
        double measured = (110250.0 / static_cast<double>(out.size()) - 1.0) * 1e6;
        EXPECT_NEAR(measured, ppm, 0.02 * std::abs(ppm));
        EXPECT_NEAR(ToneMeter::amplitude(out, 2000.0 * (1.0 + ppm * 1e-6), rate), 10000.0, 100.0);
        // Looser than the limit of 100 in the offset test, because the tone moves by just 2 or 5
        // Hz: at 2 Hz over ten seconds the leakage can reach about 160.
        EXPECT_LT(ToneMeter::amplitude(out, 2000.0, rate), 1000.0);
    }
}

TEST(ChannelTool, EveryRandomImpairmentFollowsTheSeed) {
    ScratchDirectory dir;
    dir.writeSamples("clean.txt", tone(800.0, 3000.0, 30000));
    dir.writeSamples("other.txt", tone(1300.0, 3000.0, 30000));
    const std::string all = channelTool +
                            " clean.txt --fading moderate --qsb 6:3 --carrier 1800:-10 "
                            "--mix other.txt:-6 --clicks 20:6 --clock 30 --snr 10 ";
    // The full command must stay last, since the standard input check after the loop compares with
    // the a.txt it leaves behind.
    for (const char* options : {"--fading poor", "--clicks 50:0", all.c_str()}) {
        SCOPED_TRACE(options);
        // `all` already names the program and its input; the other entries are options alone.
        std::string command = options == all ? all : channelTool + " clean.txt " + options;
        ASSERT_EQ(dir.run(command + " --seed 5 > a.txt").status, 0);
        ASSERT_EQ(dir.run(command + " --seed 5 > b.txt").status, 0);
        ASSERT_EQ(dir.run(command + " --seed 6 > c.txt").status, 0);
        EXPECT_EQ(dir.readText("a.txt"), dir.readText("b.txt"));
        EXPECT_NE(dir.readText("a.txt"), dir.readText("c.txt"));
    }
    // Replaces the input name by "-" to feed the same samples through a pipe. The 10 is the length
    // of " clean.txt" with its space.
    ASSERT_EQ(dir.run("cat clean.txt | " + all.substr(0, all.find(" clean.txt")) + " -" +
                      all.substr(all.find(" clean.txt") + 10) + " --seed 5 > d.txt")
                  .status,
              0);
    EXPECT_EQ(dir.readText("a.txt"), dir.readText("d.txt"));
    ScratchDirectory::Result unseeded = dir.run(channelTool + " clean.txt e.txt --fading good");
    EXPECT_NE(unseeded.errors.find("noise seed "), std::string::npos) << unseeded.errors;
}

TEST(ChannelTool, BadImpairmentValuesAreUsageErrors) {
    ScratchDirectory dir;
    // A valid input, so that the option under test is what fails.
    dir.writeSamples("in.txt", tone(800.0, 3000.0, 1000));
    // An empty part on either side of the colon counts as a missing colon, as in ":5" and
    // "in.txt:". A carrier at 6000 Hz is above half the sample rate, 5512.5 Hz.
    const ScratchDirectory::Failure failures[] = {
        {"--fading bad", "not one of good, moderate, poor, flutter, flat"},
        {"--delay 1", "--fading"},
        {"--fading good --delay 11", "--delay"},
        {"--fading flat --delay 1", "one path"},
        {"--fading poor --spread 0", "--spread"},
        {"--qsb 10", "colon"},
        {"--qsb 10:0", "second part"},
        {"--qsb 61:5", "first part"},
        {"--carrier :5", "colon"},
        {"--carrier 6000:0", "first part"},
        {"--carrier 1000:x", "not a number"},
        {"--mix in.txt:", "colon"},
        {"--mix in.txt:nan", "finite"},
        {"--mix -:0", "not standard input"},
        {"--clicks 0:10", "first part"},
        {"--clock 200000", "--clock"},
    };
    for (const ScratchDirectory::Failure& failure : failures) {
        SCOPED_TRACE(failure.arguments);
        ScratchDirectory::Result result =
            dir.run(channelTool + " in.txt out.txt " + failure.arguments);
        // Usage errors have the exact status 2. The missing recording below is a failure of
        // another kind, for which expectFailures asks just for a nonzero status.
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.errors.find(failure.message), std::string::npos) << result.errors;
    }
    dir.expectFailures(channelTool, {{"in.txt out.txt --mix missing.txt:0", "missing.txt"}});
}

TEST(ChannelTool, GainScalesAndCountsClippedSamples) {
    ScratchDirectory dir;
    std::vector<int16_t> clean = tone(500.0, 10000.0, 11025);
    dir.writeSamples("in.txt", clean);
    ScratchDirectory::Result result = dir.run(channelTool + " in.txt out.txt --gain 12");
    ASSERT_EQ(result.status, 0);
    // 12 dB is a factor of 3.98, which takes the peaks of 10000 to about 39811, beyond the 16-bit
    // range.
    const double factor = std::pow(10.0, 12.0 / 20.0);
    std::vector<int16_t> out = dir.readSamples("out.txt");
    ASSERT_EQ(out.size(), clean.size());
    size_t clipped = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        // Clamped before the comparison, so clipped samples are checked too; the 0.5 allows for
        // rounding to an integer.
        double expected = std::clamp(factor * clean[i], -32768.0, 32767.0);
        ASSERT_NEAR(out[i], expected, 0.5) << "sample " << i;
        // The limit is 32767.5 because a product of 32767.4 still rounds to 32767 and loses
        // nothing.
        clipped += std::abs(factor * clean[i]) > 32767.5 ? 1 : 0;
    }
    // Makes sure the gain did drive samples into clipping, so the count in the report is put to
    // the test.
    EXPECT_GT(clipped, 0u);
    std::string report = "samples written, ";
    report.append(std::to_string(clipped)).append(" clipped");
    EXPECT_NE(result.errors.find(report), std::string::npos) << result.errors;
}

TEST(ChannelTool, FailuresExplainThemselvesAndExitNonzero) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", {1, 2, 3});
    // Silence has no power for a signal-to-noise ratio to refer to, so asking for one has to fail.
    dir.writeSamples("silence.txt", std::vector<int16_t>(100, 0));
    dir.expectFailures(channelTool, {
                                        {"", "input"},
                                        {"missing.txt out.txt", "missing.txt"},
                                        {"in.txt no-such-dir/out.txt", "no-such-dir/out.txt"},
                                        {"in.txt out.txt --snr 3 --ebn0 10", "excludes"},
                                        {"in.txt out.txt --snr 3 --mode B63", "requires"},
                                        {"in.txt out.txt --ebn0 3 --mode B64", "not a mode"},
                                        {"in.txt out.txt --snr loud", "--snr"},
                                        {"in.txt out.txt --offset 9000", "--offset"},
                                        {"silence.txt out.txt --snr 10", "no signal"},
                                    });
}

TEST(ChannelTool, SignalsStillDecodeAt10DbSnrIn2500Hz) {
    ScratchDirectory dir;
    // Copies the alphabet into the directory, and keeps a reference to `dir`, which is declared
    // first and so destroyed last.
    Tallowave tallowave(dir);
    const std::string phrase = "CQ CQ de test, noisy band 73";
    for (const char* mode : {Tallowave::bpsk, Tallowave::qpsk}) {
        SCOPED_TRACE(std::string("mode -x") + mode);
        ASSERT_TRUE(tallowave.transmit(mode, phrase, "sent.txt"));
        // tallowave transmits at full scale; the gain leaves room for the noise peaks.
        ScratchDirectory::Result result =
            dir.run(channelTool + " sent.txt heard.txt --snr 10 --gain -12 --seed 1");
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.errors.find(" 0 clipped"), std::string::npos) << result.errors;
        // Needs the exact phrase. If the output lacks the usual shape, receive returns a
        // description of it, which then appears in the failure message.
        EXPECT_EQ(tallowave.receive(mode, "heard.txt"), phrase);
    }
}

}  // namespace

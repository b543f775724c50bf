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
constexpr double rate = 11025.0;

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
    std::vector<double> noise(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        noise[i] = static_cast<double>(noisy[i]) - static_cast<double>(clean[i]);
    }
    double noiseIn2500Hz = meanPower(noise) * 2500.0 / 5512.5;
    return 10.0 * std::log10(meanPower(asDoubles(clean)) / noiseIn2500Hz);
}

TEST(ChannelTool, NoiseGivesTheRequestedSnrIn2500Hz) {
    ScratchDirectory dir;
    std::vector<int16_t> clean = tone(1000.0, 1000.0, 400000);
    dir.writeSamples("clean.txt", clean);
    struct SnrCase {
        const char* option;
        double snr;  // dB in 2500 Hz that the option asks for
    };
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
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.errors.find(" 0 clipped"), std::string::npos) << result.errors;
        std::vector<int16_t> noisy = dir.readSamples("noisy.txt");
        ASSERT_EQ(noisy.size(), clean.size());
        double snr = measuredSnr(clean, noisy);
        RecordProperty(c.option, std::to_string(snr));
        EXPECT_NEAR(snr, c.snr, 0.2);
    }
}

TEST(ChannelTool, TheSeedMakesRunsReproducible) {
    ScratchDirectory dir;
    dir.writeSamples("clean.txt", tone(800.0, 5000.0, 20000));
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
    ScratchDirectory::Result unseeded = dir.run(channelTool + " clean.txt e.txt --snr 5");
    EXPECT_NE(unseeded.errors.find("noise seed "), std::string::npos) << unseeded.errors;
}

TEST(ChannelTool, WithoutImpairmentsTheWaveformPassesUnchanged) {
    ScratchDirectory dir;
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
        EXPECT_NEAR(ToneMeter::amplitude(out, c.frequency, rate), 10000.0, 100.0);
        if (std::abs(c.frequency - 1000.0) > 10.0) {
            EXPECT_LT(ToneMeter::amplitude(out, 1000.0, rate), 100.0);
        }
    }
}

TEST(ChannelTool, GainScalesAndCountsClippedSamples) {
    ScratchDirectory dir;
    std::vector<int16_t> clean = tone(500.0, 10000.0, 11025);
    dir.writeSamples("in.txt", clean);
    ScratchDirectory::Result result = dir.run(channelTool + " in.txt out.txt --gain 12");
    ASSERT_EQ(result.status, 0);
    const double factor = std::pow(10.0, 12.0 / 20.0);
    std::vector<int16_t> out = dir.readSamples("out.txt");
    ASSERT_EQ(out.size(), clean.size());
    size_t clipped = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        double expected = std::clamp(factor * clean[i], -32768.0, 32767.0);
        ASSERT_NEAR(out[i], expected, 0.5) << "sample " << i;
        clipped += std::abs(factor * clean[i]) > 32767.5 ? 1 : 0;
    }
    EXPECT_GT(clipped, 0u);
    std::string report = "samples written, ";
    report.append(std::to_string(clipped)).append(" clipped");
    EXPECT_NE(result.errors.find(report), std::string::npos) << result.errors;
}

TEST(ChannelTool, FailuresExplainThemselvesAndExitNonzero) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", {1, 2, 3});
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
        EXPECT_EQ(tallowave.receive(mode, "heard.txt"), phrase);
    }
}

}  // namespace

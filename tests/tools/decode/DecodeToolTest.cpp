// tallowave-decode through its executable: a signal off the integer grid, found in the band,
// measured and decoded by the unchanged receive chain; noise alone prints nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/AlphabetTables.h"
#include "driver/Transmitter.h"
#include "support/TempDir.h"
#include "tools/common/FrequencyShifter.h"

namespace {

constexpr const char* kPhrase = "CQ CQ de TALLOW pse k\nThe quick brown fox 0123456789.\n";

// The sink that sendFrame fills through write, keeping the whole transmission in memory.
struct SampleVector {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

// One transmission at 1000 Hz moved by `offset`, between a second of noise on each side.
std::vector<double> band(ModulationMode mode, double offset, double noiseRms) {
    // Static, so the alphabet file is read once and shared by the parameterised cases.
    static const AlphabetTables tables(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    Transmitter transmitter(mode, 1000);
    tables.applyTo(transmitter);
    SampleVector clean;
    transmitter.sendFrame(kPhrase, clean);
    // 11025 samples make one second, so the frame starts at the 00:00:01 the test expects. These
    // zeros turn into noise in the last loop.
    std::vector<double> padded(11025, 0.0);
    padded.insert(padded.end(), clean.samples.begin(), clean.samples.end());
    padded.insert(padded.end(), 11025, 0.0);
    std::vector<double> shifted;
    FrequencyShifter shifter(offset, 11025.0);
    shifter.process(padded, shifted);
    shifter.finish(shifted);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, noiseRms);
    for (double& sample : shifted) {
        // Noise is added after the shift, so the shifter does not touch it. Halving the signal
        // brings a peak of 32767 down to about 16384, far enough from the 16-bit limit for noise
        // of 300 RMS.
        sample = sample * 0.5 + noise(random);
    }
    return shifted;
}

std::string writeWaveform(const TempDir& directory, const std::vector<double>& samples) {
    std::string path = (directory / "band.txt").string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    for (double sample : samples) {
        std::fprintf(file, "%d\n", static_cast<int>(std::lround(sample)));
    }
    std::fclose(file);
    return path;
}

// Merges standard error into the returned text, which lets the noise test check the message and
// the absence of decoded lines in one comparison. The exit status is not reported.
std::string run(const std::string& arguments) {
    std::string command = std::string(TALLOWAVE_DECODE_EXECUTABLE) + " --alphabet " +
                          TALLOWAVE_SOURCE_DIR + "/alphabet.txt " + arguments + " 2>&1";
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads to the end of the output before pclose waits for the program, which could otherwise
    // block on a full pipe.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

struct Case {
    ModulationMode mode;
    const char* name;
};

class DecodeTool : public testing::TestWithParam<Case> {};

// The lines of the signal near 1003.7 Hz. (Spurs of the transmitter, 30 dB and more below the
// carrier, are found and decoded as signals of their own too: a known fault.)
std::string linesNear1003(const std::string& output) {
    std::string kept;
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start + 1);
        // The time and a space fill columns 0 to 8, so the frequency is the six characters from
        // column 9.
        if (line.compare(9, 6, "1003.6") == 0 || line.compare(9, 6, "1003.7") == 0 ||
            line.compare(9, 6, "1003.8") == 0) {
            // Drops the frequency, whose last digit may vary, and keeps the rest: "00:00:01 1003.7
            // Hz BPSK" becomes "00:00:01  Hz BPSK", with two spaces.
            kept += line.substr(0, 9) + line.substr(15);
        }
        start = end + 1;
    }
    return kept;
}

TEST_P(DecodeTool, FindsASignalOffTheGridAndDecodesItsTextExactly) {
    TempDir directory;
    std::string path = writeWaveform(directory, band(GetParam().mode, 3.7, 300.0));
    std::string prefix = std::string(" Hz ") + GetParam().name;
    // Pads the mode name to six columns: BPSK gets two spaces, QPSKR one.
    prefix.append(6 - std::string(GetParam().name).size(), ' ');
    EXPECT_EQ(linesNear1003(run(path)), "00:00:01 " + prefix + "CQ CQ de TALLOW pse k\n" +
                                            "00:00:06 " + prefix +
                                            "The quick brown fox 0123456789.\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, DecodeTool,
                         testing::Values(Case{ModulationMode::Bpsk, "BPSK"},
                                         Case{ModulationMode::Qpsk, "QPSK"},
                                         Case{ModulationMode::QpskReverse, "QPSKR"}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecodeToolNoise, NoiseAlonePrintsNoTextAndSaysNoSignalWasFound) {
    TempDir directory;
    // Twenty seconds of noise alone.
    std::vector<double> noise(11025 * 20);
    std::mt19937 random(11);
    std::normal_distribution<double> gaussian(0.0, 2000.0);
    for (double& sample : noise) {
        sample = gaussian(random);
    }
    EXPECT_EQ(run(writeWaveform(directory, noise)), "tallowave-decode: no signal found\n");
}

}  // namespace

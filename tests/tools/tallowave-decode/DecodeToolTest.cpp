// tallowave-decode through its executable: signals off the integer grid and under a mistuned
// sample clock, found, measured and decoded exactly; noise alone printing nothing; the input
// forms, the JSON output and the failures.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "channel/FrequencyShifter.h"
#include "driver/AlphabetTables.h"
#include "driver/Transmitter.h"
#include "io/Resampler.h"
#include "support/TempDir.h"
#include "tools/FldigiRecordings.h"

namespace {

constexpr const char* kPhrase = "CQ CQ de TALLOW pse k\nThe quick brown fox 0123456789.\n";
constexpr double kRate = 11025.0;

struct SampleVector {
    void write(int16_t sample) { samples.push_back(sample); }
    std::vector<int16_t> samples;
};

struct Signal {
    ModeProfile mode;
    double offset = 0.0;    // Hz, from the transmitter's 1000 Hz
    double clockPpm = 0.0;  // sample-clock error of the recording
    double noiseRms = 300.0;
};

// One transmission at 1000 Hz moved by `offset`, between a second of silence on each side, as a
// sound card whose clock is off by clockPpm records it, in white noise.
std::vector<double> recording(const Signal& signal) {
    static const AlphabetTables tables(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    Transmitter transmitter(signal.mode, 1000);
    tables.applyTo(transmitter);
    SampleVector clean;
    transmitter.sendFrame(kPhrase, clean);
    std::vector<double> padded(11025, 0.0);
    for (int16_t sample : clean.samples) {
        padded.push_back(0.5 * sample);
    }
    padded.insert(padded.end(), 11025, 0.0);
    std::vector<double> shifted;
    if (signal.offset != 0.0) {
        FrequencyShifter shifter(signal.offset, kRate);
        shifter.process(padded, shifted);
        shifter.finish(shifted);
    } else {
        shifted = padded;
    }
    std::vector<double> recorded;
    if (signal.clockPpm != 0.0) {
        // A clock that runs fast takes more samples of the same signal.
        Resampler resampler(kRate, kRate * (1.0 + signal.clockPpm * 1e-6));
        resampler.process(shifted, recorded);
        resampler.finish(recorded);
    } else {
        recorded = shifted;
    }
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, signal.noiseRms);
    for (double& sample : recorded) {
        sample += noise(random);
    }
    return recorded;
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

struct Result {
    std::string output;
    std::string errors;
    int status = -1;
};

std::string readAll(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

// Runs the decoder with `arguments` through the shell, which may add an input redirection.
Result decode(const TempDir& directory, const std::string& arguments,
              const std::string& output = "") {
    const std::string out = output.empty() ? (directory / "out").string() : output;
    const std::string err = (directory / "err").string();
    std::string command = std::string(TALLOWAVE_DECODE_EXECUTABLE) + " --alphabet " +
                          TALLOWAVE_SOURCE_DIR + "/alphabet.txt " + arguments + " >" + out + " 2>" +
                          err;
    int status = std::system(command.c_str());
    // Any other output is a device, which reading could never finish.
    return {output.empty() ? readAll(out) : "", readAll(err),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct Expected {
    double frequency;  // Hz
    std::string mode;
};

struct Case {
    const char* name;
    Signal signal;
    std::string arguments;
    Expected expected;
};

// The two lines of the phrase: time, frequency within 0.1 Hz, mode and text exact.
void expectPhrase(const std::string& output, const Expected& expected) {
    const std::string texts[] = {"CQ CQ de TALLOW pse k", "The quick brown fox 0123456789."};
    // The second line starts some 5 s after the first at 31.25 baud, sooner at the faster rates.
    const ModeProfile mode = *ModeProfile::parse(expected.mode);
    const std::string second = mode.rateMultiple() == 1   ? "00:00:06"
                               : mode.rateMultiple() == 2 ? "00:00:03"
                                                          : "00:00:02";
    const std::string times[] = {"00:00:01", second};
    std::size_t start = 0;
    for (int k = 0; k < 2; ++k) {
        std::size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos) << output;
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        ASSERT_GT(line.size(), 24u) << line;
        EXPECT_EQ(line.substr(0, 8), times[k]) << line;
        EXPECT_NEAR(std::stod(line.substr(9, 6)), expected.frequency, 0.1) << line;
        EXPECT_EQ(line.substr(15, 4), " Hz ") << line;
        EXPECT_EQ(line.substr(19, 9), expected.mode + std::string(9 - expected.mode.size(), ' '))
            << line;
        EXPECT_EQ(line.substr(28), texts[k]) << line;
    }
    EXPECT_EQ(start, output.size()) << output;
}

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class DecodeTool : public testing::TestWithParam<Case> {};

TEST_P(DecodeTool, DecodesTheTextExactlyAndNothingElse) {
    TempDir directory;
    std::string path = writeWaveform(directory, recording(GetParam().signal));
    Result result = decode(directory, GetParam().arguments + " " + path);
    expectPhrase(result.output, GetParam().expected);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
}

// The transmitter's 16-bit oscillator step for 1000 Hz.
constexpr double kCarrier = 5944 * kRate / 65536.0;

constexpr Signal bpskAt(double offset, double ppm = 0.0) {
    return {{ModulationMode::Bpsk, SymbolRate::Baud31}, offset, ppm, 300.0};
}

constexpr ModeProfile at31(ModulationMode mode) {
    return {mode, SymbolRate::Baud31};
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DecodeTool,
    testing::Values(
        Case{"Bpsk1003_7", bpskAt(3.7), "", {kCarrier + 3.7, "BPSK31"}},
        Case{"Qpsk1003_7",
             {at31(ModulationMode::Qpsk), 3.7, 0.0, 300.0},
             "",
             {kCarrier + 3.7, "QPSK31"}},
        Case{"QpskReverse1003_7",
             {at31(ModulationMode::QpskReverse), 3.7, 0.0, 300.0},
             "",
             {kCarrier + 3.7, "QPSK31R"}},
        Case{"Bpsk1000_5AtItsCentre", bpskAt(0.5), "--centre 1000.5", {kCarrier + 0.5, "BPSK31"}},
        Case{"QpskGivenModeAndCentre",
             {at31(ModulationMode::Qpsk), 0.5, 0.0, 300.0},
             "-c 1001 -m Q",
             {kCarrier + 0.5, "QPSK31"}},
        // A clock that runs fast by 500 ppm hears every tone 500 ppm lower.
        Case{"ClockFast500ppm", bpskAt(0.0, 500.0), "", {kCarrier * (1.0 - 500e-6), "BPSK31"}},
        Case{"ClockSlow500ppm",
             {at31(ModulationMode::Qpsk), 0.0, -500.0, 300.0},
             "",
             {kCarrier * (1.0 + 500e-6), "QPSK31"}},
        // The faster rates, found and told apart by their spectra, off the integer grid.
        Case{"Bpsk63At1234_6",
             {{ModulationMode::Bpsk, SymbolRate::Baud63}, 234.6, 0.0, 300.0},
             "",
             {kCarrier + 234.6, "BPSK63"}},
        Case{"Bpsk125At1003_7",
             {{ModulationMode::Bpsk, SymbolRate::Baud125}, 3.7, 0.0, 300.0},
             "",
             {kCarrier + 3.7, "BPSK125"}},
        Case{"Qpsk63ReverseAt1003_7",
             {{ModulationMode::QpskReverse, SymbolRate::Baud63}, 3.7, 0.0, 300.0},
             "",
             {kCarrier + 3.7, "QPSK63R"}},
        Case{"Qpsk125At1234_6",
             {{ModulationMode::Qpsk, SymbolRate::Baud125}, 234.6, 0.0, 300.0},
             "",
             {kCarrier + 234.6, "QPSK125"}},
        Case{"Qpsk125GivenModeAndCentre",
             {{ModulationMode::Qpsk, SymbolRate::Baud125}, 0.5, 0.0, 300.0},
             "-c 1001 -m QPSK125",
             {kCarrier + 0.5, "QPSK125"}},
        Case{"Bpsk125ClockSlow500ppm",
             {{ModulationMode::Bpsk, SymbolRate::Baud125}, 0.0, -500.0, 300.0},
             "",
             {kCarrier * (1.0 + 500e-6), "BPSK125"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::string rawPcm(const std::vector<double>& samples) {
    std::string raw;
    for (double sample : samples) {
        auto value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(sample)));
        raw.push_back(static_cast<char>(value & 0xFF));
        raw.push_back(static_cast<char>(value >> 8));
    }
    return raw;
}

// Recordings of another program's transmissions in every mode and rate (two of them off the
// whole-hertz grid, one mirrored into reverse QPSK), decoded exactly as recorded and moved a
// further 0.37 Hz off the grid: one line, its frequency, mode and rate, and nothing else.
class DecodeFldigi : public testing::TestWithParam<FldigiRecording> {};

std::vector<double> readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
    samples.resize(static_cast<std::size_t>(
        sf_read_double(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(file);
    for (double& sample : samples) {
        sample *= 32768.0;
    }
    return samples;
}

// A recording of mean power `power` under white Gaussian noise of `snr` dB in 2500 Hz, with a
// second of silence before it (and one after, if asked), clamped to the 16-bit range as a sound
// card would.
std::vector<double> underNoise(const std::vector<double>& samples, double power, double snr,
                               unsigned seed, bool silenceAfter) {
    const double sigma = std::sqrt(power / std::pow(10.0, snr / 10.0) * kRate / 2.0 / 2500.0);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> noisy(static_cast<std::size_t>(kRate), 0.0);
    noisy.insert(noisy.end(), samples.begin(), samples.end());
    if (silenceAfter) {
        noisy.resize(noisy.size() + static_cast<std::size_t>(kRate), 0.0);
    }
    for (double& sample : noisy) {
        sample = std::clamp(sample + noise(random), -32768.0, 32767.0);
    }
    return noisy;
}

void expectFldigiLine(const Result& result, double frequency, const std::string& mode) {
    const std::string& line = result.output;
    ASSERT_GT(line.size(), 28u) << line << result.errors;
    EXPECT_NEAR(std::stod(line.substr(9, 6)), frequency, 0.1) << line;
    EXPECT_EQ(line.substr(19, 9), mode + std::string(9 - mode.size(), ' ')) << line;
    EXPECT_EQ(line.substr(28), "cq de fldigi 73\n") << line;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
}

TEST_P(DecodeFldigi, DecodesTheRecordingExactlyAlsoOffTheGrid) {
    const FldigiRecording& recording = GetParam();
    const std::string path = fldigiRecordingPath(recording);
    TempDir directory;
    const std::string band = "--band 200-4500 ";
    expectFldigiLine(decode(directory, band + path), recording.centre, recording.mode);

    constexpr double shift = 0.37;  // Hz
    FrequencyShifter shifter(shift, kRate);
    std::vector<double> shifted;
    shifter.process(readAudio(path), shifted);
    shifter.finish(shifted);
    expectFldigiLine(decode(directory, band + writeWaveform(directory, shifted)),
                     recording.centre + shift, recording.mode);
}

// The recording's transmission alone, the silence at either end cut off: the input starts with
// the carrier and ends with it, and still its first and last characters come out, with nothing
// from the filters run dry after the input's end.
TEST_P(DecodeFldigi, DecodesTheTransmissionWithoutTheSilenceAroundIt) {
    const FldigiRecording& recording = GetParam();
    std::vector<double> samples = readAudio(fldigiRecordingPath(recording));
    auto loud = [](double sample) { return std::abs(sample) > 1.0; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    ASSERT_LT(first, last);
    TempDir directory;
    expectFldigiLine(
        decode(directory, "--band 200-4500 " + writeWaveform(directory, {first, last})),
        recording.centre, recording.mode);
}

// The recordings under a little white noise (uniform, 0.3 % of full scale, as sox's whitenoise
// at vol 0.003 makes): their silence no longer digital, every other frequency of the band
// holds noise that the decoder must not take for signals, nor the recording for another mode.
TEST_P(DecodeFldigi, DecodesTheRecordingInALittleNoiseAndNothingElse) {
    const FldigiRecording& recording = GetParam();
    std::vector<double> samples = readAudio(fldigiRecordingPath(recording));
    TempDir directory;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> noise(-0.003 * 32768.0, 0.003 * 32768.0);
        std::vector<double> noisy = samples;
        for (double& sample : noisy) {
            sample += noise(random);
        }
        expectFldigiLine(decode(directory, "--band 200-4500 " + writeWaveform(directory, noisy)),
                         recording.centre, recording.mode);
    }
}

// The recordings a second after the input starts, under white Gaussian noise at -5 dB in
// 2500 Hz (3 dB more for each doubling of the rate), where the signal's line is clear soon enough
// to be measured early: through the first second and a half, mostly the idle preamble, whose two
// tones half a baud each side of the carrier the finder may have taken for the carrier, the carrier
// is still found.
TEST_P(DecodeFldigi, FindsTheCarrierOfARecordingInNoiseAfterASecond) {
    const FldigiRecording& recording = GetParam();
    if (recording.centre != 1234.0) {
        GTEST_SKIP() << "one recording a mode";
    }
    const std::vector<double> samples = readAudio(fldigiRecordingPath(recording));
    double power = 0.0;
    std::size_t sounding = 0;
    for (double sample : samples) {
        power += sample * sample;
        sounding += sample != 0.0 ? 1 : 0;
    }
    power /= static_cast<double>(sounding);
    const std::string mode = recording.mode;
    const double multiple = mode.find("125") != std::string::npos  ? 4.0
                            : mode.find("63") != std::string::npos ? 2.0
                                                                   : 1.0;
    const double snr = -5.0 + 10.0 * std::log10(multiple);  // dB in 2500 Hz
    TempDir directory;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::vector<double> noisy = underNoise(samples, power, snr, seed, false);
        const Result result = decode(directory, writeWaveform(directory, noisy));
        SCOPED_TRACE(seed);
        EXPECT_NE(result.output.find(recording.mode + std::string(" ")), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("de fldigi 73"), std::string::npos) << result.output;
    }
}

// The 31.25-baud recordings as a fading channel may bring them: the idle preamble on a peak, the
// text from 0.8 s after the onset on 15 dB down (at +10 dB in 2500 Hz before the fade). The
// first seconds' squared line then holds most of their power in every mode, yet a QPSK signal's
// text is no BPSK: each is decoded in its own mode.
class DecodeFadedFldigi : public testing::TestWithParam<FldigiRecording> {};

TEST_P(DecodeFadedFldigi, KeepsItsModeWhenThePreambleCameOnAPeakOfTheFading) {
    const FldigiRecording& recording = GetParam();
    std::vector<double> samples = readAudio(fldigiRecordingPath(recording));
    const auto onset = static_cast<std::size_t>(
        std::find_if(samples.begin(), samples.end(), [](double s) { return std::abs(s) > 1.0; }) -
        samples.begin());
    double power = 0.0;
    for (std::size_t n = onset; n < samples.size(); ++n) {
        power += samples[n] * samples[n] / static_cast<double>(samples.size() - onset);
    }
    constexpr double peakSeconds = 0.8;
    constexpr double fallSeconds = 0.3;
    constexpr double fadeDb = 15.0;
    for (std::size_t n = onset; n < samples.size(); ++n) {
        const double fallen = std::clamp(
            (static_cast<double>(n - onset) / kRate - peakSeconds) / fallSeconds, 0.0, 1.0);
        samples[n] *= std::pow(10.0, -fadeDb * fallen / 20.0);
    }
    constexpr double snr = 10.0;  // dB in 2500 Hz, of the signal before the fade
    TempDir directory;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<double> noisy = underNoise(samples, power, snr, seed, true);
        SCOPED_TRACE(seed);
        expectFldigiLine(decode(directory, "--band 200-4500 " + writeWaveform(directory, noisy)),
                         recording.centre, recording.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, DecodeFldigi, testing::ValuesIn(fldigiRecordings()),
                         [](const testing::TestParamInfo<FldigiRecording>& info) {
                             return fldigiTestName(info.param);
                         });

// The faster rates' preambles are shorter than the peak.
std::vector<FldigiRecording> slowFldigiRecordings() {
    std::vector<FldigiRecording> slow = fldigiRecordings();
    std::erase_if(slow, [](const FldigiRecording& r) {
        return std::string_view(r.mode).find("31") == std::string_view::npos;
    });
    return slow;
}

INSTANTIATE_TEST_SUITE_P(Recordings, DecodeFadedFldigi, testing::ValuesIn(slowFldigiRecordings()),
                         [](const testing::TestParamInfo<FldigiRecording>& info) {
                             return fldigiTestName(info.param);
                         });

// 27 s of a crowded band of fldigi's QPSK31 and BPSK31 overs under mild fading (8-bit). The
// QPSK31 signal at 2200.2 Hz, found on a fade-up, was measured on its fourth-power sideline a
// quarter of a baud below the carrier and printed as garbage at 2192.4 Hz.
TEST(DecodeCrowdedBand, AFadedQpskSignalIsDecodedOnItsCarrier) {
    TempDir directory;
    const Result result = decode(
        directory, std::string(TALLOWAVE_SOURCE_DIR) + "/tests/fixtures/crowded/faded-3-30s.flac");
    ASSERT_EQ(result.status, 0) << result.errors;
    std::istringstream lines(result.output);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string start;
        double frequency = 0.0;
        fields >> start >> frequency;
        if (std::abs(frequency - 2200.2) < 15.0) {
            EXPECT_NEAR(frequency, 2200.2, 1.0) << line;
            found += line;
        }
    }
    EXPECT_EQ(found.find("QPSK31R"), std::string::npos) << found;
    EXPECT_NE(found.find("cq cq de fldigi fldigi pse k"), std::string::npos) << found;
}

TEST(DecodeToolInput, ReadsRawPcmFromStandardInputAndWritesJsonLines) {
    TempDir directory;
    const std::string raw = rawPcm(recording(bpskAt(3.7)));
    std::string path = (directory / "band.raw").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(raw.data(), 1, raw.size(), file);
    std::fclose(file);
    Result result = decode(directory, "--raw 11025 --json - < " + path);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("\"frequency\":1003.6"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"mode\":\"BPSK31\",\"baud\":31.25,\"snr\":"), std::string::npos);
    EXPECT_NE(result.output.find("\"text\":\"CQ CQ de TALLOW pse k\"}\n"), std::string::npos);
    EXPECT_NE(result.output.find("\"text\":\"The quick brown fox 0123456789.\"}\n"),
              std::string::npos);
}

TEST(DecodeToolInput, ReadsAnAudioFileAtAnyRateAndChannelCount) {
    TempDir directory;
    std::vector<double> samples = recording(bpskAt(3.7));
    Resampler resampler(kRate, 44100.0);
    std::vector<double> resampled;
    resampler.process(samples, resampled);
    resampler.finish(resampled);
    std::vector<short> stereo;
    for (double sample : resampled) {
        stereo.push_back(static_cast<short>(std::lround(sample)));
        stereo.push_back(static_cast<short>(std::lround(sample)));
    }
    const std::string path = (directory / "band.wav").string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_short(file, stereo.data(), static_cast<sf_count_t>(resampled.size()));
    sf_close(file);
    Result result = decode(directory, path);
    expectPhrase(result.output, {kCarrier + 3.7, "BPSK31"});
    EXPECT_EQ(result.status, 0) << result.errors;

    // A header that claims an absurd rate is refused before anything is resampled.
    info.samplerate = 1;
    info.channels = 1;
    const std::string slow = (directory / "slow.wav").string();
    SNDFILE* claim = sf_open(slow.c_str(), SFM_WRITE, &info);
    ASSERT_NE(claim, nullptr);
    sf_writef_short(claim, stereo.data(), 1000);
    sf_close(claim);
    Result refused = decode(directory, slow);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, "tallowave-decode: cannot read audio from " + slow +
                                  ": its sample rate of 1 Hz is outside 1000 to 384000 Hz\n");
}

// The decoder reading raw PCM from a pipe, as from a sound card, with `arguments` after
// --raw 11025; its output goes to `out`.
class StreamedDecoder {
  public:
    StreamedDecoder(const std::string& out, std::vector<std::string> arguments) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        child = fork();
        if (child == 0) {
            dup2(ends[0], STDIN_FILENO);
            close(ends[0]);
            close(ends[1]);
            std::FILE* output = std::freopen(out.c_str(), "w", stdout);
            std::FILE* errors = std::freopen("/dev/null", "w", stderr);
            std::vector<std::string> all = {TALLOWAVE_DECODE_EXECUTABLE, "--alphabet",
                                            TALLOWAVE_SOURCE_DIR "/alphabet.txt", "--raw", "11025"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            all.push_back("-");
            std::vector<char*> argv;
            for (std::string& argument : all) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            if (output != nullptr && errors != nullptr) {
                execv(TALLOWAVE_DECODE_EXECUTABLE, argv.data());
            }
            _exit(127);
        }
        close(ends[0]);
        input = ends[1];
    }
    StreamedDecoder(const StreamedDecoder&) = delete;
    StreamedDecoder& operator=(const StreamedDecoder&) = delete;
    ~StreamedDecoder() {
        if (input >= 0) {
            close(input);
        }
        if (child > 0) {
            waitpid(child, nullptr, 0);
        }
    }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(input, bytes.data(), bytes.size());
            ASSERT_GT(wrote, 0);
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
    }
    // Signals the program (or, with 0, ends its input) and returns its wait status.
    int end(int signal) {
        if (signal != 0) {
            kill(child, signal);
        }
        close(input);
        input = -1;
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return status;
    }

  private:
    pid_t child = -1;
    int input = -1;
};

// Waits up to a minute for `path` to hold `text`.
bool awaitOutput(const std::string& path, const std::string& text) {
    for (int k = 0; k < 600; ++k) {
        if (readAll(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(DecodeToolInput, ReadsSamplesThatAreNotFiniteAsZeroWithOneWarning) {
    TempDir directory;
    std::vector<float> samples;
    for (double sample : recording(bpskAt(3.7))) {
        samples.push_back(static_cast<float>(sample / 32768.0));
    }
    for (std::size_t k = 0; k < 300; ++k) {
        samples[2000 + k] = k % 2 == 0 ? NAN : INFINITY;
    }
    const std::string path = (directory / "spoiled.wav").string();
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    Result result = decode(directory, "--json " + path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "tallowave-decode: 300 samples that were not finite read as 0\n");
    EXPECT_EQ(result.output.find("nan"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"text\":\"The quick brown fox 0123456789.\"}\n"),
              std::string::npos)
        << result.output;
}

TEST(DecodeToolInput, AnInterruptPrintsTheTextDecodedSoFarFromALiveStream) {
    TempDir directory;
    // A third of a second of silence after the signal: too little for the decoder to see it
    // end, so that only the interrupt brings its final lines.
    std::vector<double> samples = recording(bpskAt(3.7));
    samples.resize(samples.size() - 2 * 11025 / 3);
    const std::string out = (directory / "out").string();
    StreamedDecoder decoder(out, {"--json"});
    // The whole signal, and then the stream stays open, as a sound card's would, until the
    // last line has been shown partial.
    decoder.write(rawPcm(samples));
    const std::string last = "\"text\":\"The quick brown fox 0123456789.\"}";
    EXPECT_TRUE(awaitOutput(out, last)) << readAll(out);
    // Whether a final (not partial) record of the output holds `text`.
    auto finalWith = [](const std::string& output, const std::string& text) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos && line.find("\"partial\"") == line.npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(finalWith(readAll(out), last));
    const int status = decoder.end(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::string printed = readAll(out);
    EXPECT_TRUE(finalWith(printed, "\"text\":\"CQ CQ de TALLOW pse k\"}")) << printed;
    EXPECT_TRUE(finalWith(printed, last)) << printed;
}

// Read from a pipe in pieces of any size at any pace, the output, partial lines and all, is
// what the whole file gives on one thread.
TEST(DecodeToolInput, AStreamFedAtRandomPacePrintsWhatTheFileGives) {
    TempDir directory;
    const std::string raw = rawPcm(recording(bpskAt(3.7)));
    const std::string path = (directory / "band.raw").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(raw.data(), 1, raw.size(), file);
    std::fclose(file);
    Result whole = decode(directory, "--raw 11025 --json --partial -t 1 " + path);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    ASSERT_NE(whole.output.find("\"partial\":true"), std::string::npos) << whole.output;
    const std::string out = (directory / "streamed").string();
    StreamedDecoder decoder(out, {"--json", "-t", "8"});
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> length(1, 9000);
    std::uniform_int_distribution<int> pause(0, 3);
    for (std::size_t start = 0; start < raw.size();) {
        const std::size_t piece = std::min(length(random), raw.size() - start);
        decoder.write(std::string_view(raw).substr(start, piece));
        start += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    const int status = decoder.end(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readAll(out), whole.output);
}

TEST(DecodeToolInput, NoiseAlonePrintsNoTextAndSaysNoSignalWasFound) {
    TempDir directory;
    std::vector<double> noise(11025 * 30);
    std::mt19937 random(11);
    std::normal_distribution<double> gaussian(0.0, 2000.0);
    for (double& sample : noise) {
        sample = gaussian(random);
    }
    Result result = decode(directory, writeWaveform(directory, noise));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "tallowave-decode: no signal found\n");
    EXPECT_EQ(result.status, 0);
}

TEST(DecodeToolFailures, ExplainThemselvesWithTheirExitStatus) {
    TempDir directory;
    std::string signal = writeWaveform(directory, recording(bpskAt(3.7)));
    struct Failure {
        std::string arguments;
        std::string output;  // "" for a file
        int status;
        std::string message;
    };
    const Failure failures[] = {
        {"--centre 5 " + signal, "", 2, "--centre"},
        {"--centre nan " + signal, "", 2, "--centre"},
        {"--band 300-inf " + signal, "", 2, "--band"},
        {"--mode X " + signal, "", 2, "--mode"},
        {"--band 900 " + signal, "", 2, "--band"},
        {"--band 1000-1010 " + signal, "", 2, "--band"},
        {"--threads -1 " + signal, "", 2, "--threads"},
        {(directory / "missing.txt").string(), "", 1, "tallowave-decode: cannot open"},
        {signal, "/dev/full", 1, "tallowave-decode: cannot write the output"},
    };
    for (const Failure& failure : failures) {
        Result result = decode(directory, failure.arguments, failure.output);
        EXPECT_EQ(result.status, failure.status) << failure.arguments;
        EXPECT_NE(result.errors.find(failure.message), std::string::npos)
            << failure.arguments << ": " << result.errors;
        if (failure.status == 1) {
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1)
                << failure.arguments << ": " << result.errors;
        }
    }
}

}  // namespace

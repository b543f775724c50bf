// tallowave-wav, run as a program: conversions both ways, standard streams, errors, and
// waveforms that still decode after a trip through another sample rate.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "Tallowave.h"

namespace {

const std::string wavTool = TALLOWAVE_WAV_EXECUTABLE;

// Every corner of the 16-bit range and a spread of values between.
std::vector<int16_t> fullRangeFixture() {
    // The extremes are listed by hand because the loop below is not certain to hit them all.
    std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 32766, -32767};
    for (int i = 0; i < 5000; ++i) {
        // 7919 is odd, so the products taken modulo 65536 do not repeat within 5000 steps. For i =
        // 9, 71271 leaves 5735, which becomes -27033.
        samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    }
    return samples;
}

SF_INFO audioInfo(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A function that returns a value cannot use ASSERT, so a failed open is recorded here and the
    // caller carries on.
    EXPECT_NE(file, nullptr) << path;
    sf_close(file);
    return info;
}

// A float audio file, which can hold values beyond full scale.
void writeFloatAudio(const std::string& path, int rate, int channels,
                     const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT leaves only this helper; the calling test runs on and fails at its next step.
    ASSERT_NE(file, nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // The count is in frames, not values: 2000 interleaved values in two channels make 1000
    // frames.
    sf_writef_float(file, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size()) / channels);
    sf_close(file);
}

TEST(WavTool, TextToAudioAndBackIsExactAt11025Hz) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", fullRangeFixture());
    struct FormatCase {
        const char* extension;
        int container;
    };
    // The upper-case entry expects the same container as "wav", so the case of an extension must
    // not matter.
    const FormatCase cases[] = {{"wav", SF_FORMAT_WAV},   {"flac", SF_FORMAT_FLAC},
                                {"aiff", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU},
                                {"caf", SF_FORMAT_CAF},   {"WAV", SF_FORMAT_WAV}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        std::string audio = std::string("out.") + c.extension;
        ASSERT_EQ(dir.run(wavTool + " to-audio in.txt " + audio).status, 0);
        SF_INFO info = audioInfo(dir.path(audio));
        // libsndfile packs container and sample encoding into one integer, so each is masked out
        // before it is compared.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        EXPECT_EQ(info.samplerate, 11025);
        EXPECT_EQ(info.channels, 1);
        ASSERT_EQ(dir.run(wavTool + " from-audio " + audio + " back.txt").status, 0);
        // Comparing text instead of parsed samples also pins the line format. Equality can be
        // exact because 16-bit PCM is lossless and the rate stays at 11025 Hz.
        EXPECT_EQ(dir.readText("back.txt"), dir.readText("in.txt"));
    }
}

TEST(WavTool, StandardStreamsCarryTextAndWav) {
    ScratchDirectory dir;
    dir.writeSamples("in.txt", fullRangeFixture());
    // Without pipefail a shell reports only the last command's status, so a failure in to-audio
    // has to show up in the output comparison.
    ScratchDirectory::Result result =
        dir.run("cat in.txt | " + wavTool + " to-audio - - | " + wavTool + " from-audio - -");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, dir.readText("in.txt"));
    // The shell creates piped.wav, so the tool sees only "-" and has no extension to choose a
    // format from.
    ASSERT_EQ(dir.run(wavTool + " to-audio in.txt - > piped.wav").status, 0);
    EXPECT_EQ(audioInfo(dir.path("piped.wav")).format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST(WavTool, ToAudioResamplesToTheRequestedRate) {
    ScratchDirectory dir;
    // One second of input, so the expected number of frames equals the requested rate.
    dir.writeSamples("in.txt", std::vector<int16_t>(11025, 100));
    for (int rate : {8000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(
            dir.run(wavTool + " to-audio in.txt out.flac --rate " + std::to_string(rate)).status,
            0);
        SF_INFO info = audioInfo(dir.path("out.flac"));
        EXPECT_EQ(info.samplerate, rate);
        // Resampling may round the length at the ends, hence the tolerance of two frames.
        EXPECT_NEAR(static_cast<double>(info.frames), rate, 2.0);
    }
}

TEST(WavTool, FromAudioMixesChannelsDownAndResamples) {
    ScratchDirectory dir;
    // Left and right differ; their mean is a ramp of whole 16-bit steps.
    std::vector<float> stereo;
    for (int i = 0; i < 1000; ++i) {
        // For i = 10 the mean is -490 steps and the difference 3, giving -487 and -493, which
        // average to -490. Such small multiples of 1/32768 are exact in a float, so the result can
        // be compared without tolerance.
        float mean = static_cast<float>(i - 500) / 32768.0f;
        float difference = static_cast<float>(i % 7) / 32768.0f;
        stereo.push_back(mean + difference);
        stereo.push_back(mean - difference);
    }
    writeFloatAudio(dir.path("stereo.wav"), 11025, 2, stereo);
    ASSERT_EQ(dir.run(wavTool + " from-audio stereo.wav mono.txt").status, 0);
    std::vector<int16_t> mono = dir.readSamples("mono.txt");
    ASSERT_EQ(mono.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        // ASSERT stops at the first wrong sample instead of printing up to a thousand failures.
        ASSERT_EQ(mono[static_cast<size_t>(i)], i - 500) << "sample " << i;
    }

    writeFloatAudio(dir.path("fast.wav"), 48000, 1, std::vector<float>(48000, 0.25f));
    ASSERT_EQ(dir.run(wavTool + " from-audio fast.wav slow.txt").status, 0);
    std::vector<int16_t> slow = dir.readSamples("slow.txt");
    EXPECT_NEAR(static_cast<double>(slow.size()), 11025.0, 2.0);
    // 0.25 of full scale is 0.25 * 32768 = 8192. The middle sample is used because a resampling
    // filter can disturb the constant level near both ends.
    EXPECT_EQ(slow[slow.size() / 2], 8192);
}

TEST(WavTool, FromAudioLimitsAndReportsClippedSamples) {
    ScratchDirectory dir;
    // Three values count as clipped: 1.5, -2.0 and also 1.0, which scales to 32768, one step above
    // the largest 16-bit sample. Clipping is reported, yet the exit status stays 0.
    writeFloatAudio(dir.path("loud.wav"), 11025, 1, {0.5f, 1.5f, -0.25f, -2.0f, 1.0f});
    ScratchDirectory::Result result = dir.run(wavTool + " from-audio loud.wav out.txt");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.readSamples("out.txt"),
              (std::vector<int16_t>{16384, 32767, -8192, -32768, 32767}));
    EXPECT_NE(result.errors.find("5 samples written, 3 clipped"), std::string::npos)
        << result.errors;
}

TEST(WavTool, FailuresExplainThemselvesAndExitNonzero) {
    ScratchDirectory dir;
    // Valid input, so the cases that name it fail on the output path, the rate or the missing
    // argument instead.
    dir.writeSamples("in.txt", {1, 2, 3});
    // The extension promises audio, so only the content can give this file away.
    dir.writeText("not-audio.wav", "this is text\n");
    dir.expectFailures(wavTool, {
                                    {"", "subcommand"},
                                    {"to-audio missing.txt out.wav", "missing.txt"},
                                    {"to-audio in.txt out.unknown", "extension"},
                                    {"to-audio in.txt no-such-dir/out.wav", "no-such-dir/out.wav"},
                                    {"to-audio in.txt out.wav --rate 0", "--rate"},
                                    {"from-audio missing.wav out.txt", "missing.wav"},
                                    {"from-audio not-audio.wav out.txt", "not-audio.wav"},
                                    {"from-audio in.txt", "output"},
                                });
}

// 48000 to 11025 is the ratio 640 to 147, so samples are interpolated in both directions and need
// not come back identical. The test therefore compares the decoded text, not the waveform.
TEST(WavTool, WaveformsDecodeAfterATripThrough48kHzInEveryMode) {
    ScratchDirectory dir;
    Tallowave tallowave(dir);
    const std::string phrase = "The quick brown fox 0123";
    for (const char* mode : {Tallowave::bpsk, Tallowave::qpsk, Tallowave::qpskReverse}) {
        SCOPED_TRACE(std::string("mode -x") + mode);
        ASSERT_TRUE(tallowave.transmit(mode, phrase, "sent.txt"));
        // Each mode reuses the same file names. Stopping on a failed conversion keeps the receiver
        // from decoding what the previous mode left behind.
        ASSERT_EQ(dir.run(wavTool + " to-audio sent.txt air.wav --rate 48000").status, 0);
        ASSERT_EQ(dir.run(wavTool + " from-audio air.wav heard.txt").status, 0);
        EXPECT_EQ(tallowave.receive(mode, "heard.txt"), phrase);
    }
}

}  // namespace

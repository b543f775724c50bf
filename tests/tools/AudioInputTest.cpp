// Audio wherever waveform text is read: every program that reads a waveform takes the sound-file
// formats by their first bytes, from a file and from a pipe, and never reads them as text.
// tallowave itself refuses them; audio the sound-file library cannot read is an error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDirectory.h"

namespace {

const std::string tallowave = TALLOWAVE_EXECUTABLE;
const std::string wavTool = TALLOWAVE_WAV_EXECUTABLE;
const std::string channelTool = TALLOWAVE_CHANNEL_EXECUTABLE;
const std::string phrase = "audio in";

struct Format {
    std::string extension;  // of the file tallowave-wav writes
    std::string signature;  // its first bytes
    std::string name;       // as tallowave names it
    bool lossless;
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.extension;
}

class AudioInput : public testing::TestWithParam<Format> {
  protected:
    // A BPSK31 transmission of the phrase at 1000 Hz as wave.txt and in the format as audio;
    // two spaces after it stand for what the short frame's end takes from the receivers.
    void SetUp() override {
        ASSERT_EQ(dir.run("cp '" TALLOWAVE_SOURCE_DIR "/alphabet.txt' .").status, 0);
        ASSERT_EQ(dir.run(tallowave + " -x '" + phrase + "  ' -f wave.txt").status, 0);
        ASSERT_EQ(dir.run(wavTool + " to-audio wave.txt " + audio()).status, 0);
        ASSERT_EQ(dir.readText(audio()).substr(0, GetParam().signature.size()),
                  GetParam().signature);
    }
    std::string audio() const { return "wave." + GetParam().extension; }

    ScratchDirectory dir;
};

TEST_P(AudioInput, TallowaveRefusesItAndSaysHowToConvertIt) {
    ScratchDirectory::Result result = dir.run(tallowave + " -r -f " + audio());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Simulating reception from file: \"" + audio() +
                                 "\"\nModulation mode is: BPSK\nCenter frequency is: 1000\n");
    EXPECT_EQ(result.errors, "tallowave: " + audio() + " is " + GetParam().name +
                                 " audio, not a waveform text file; convert it with "
                                 "tallowave-wav from-audio\n");
}

TEST_P(AudioInput, TheChannelReadsItFromAFileAndAPipe) {
    const std::vector<int16_t> sent = dir.readSamples("wave.txt");
    for (const std::string& command :
         {channelTool + " " + audio() + " out.txt",
          "cat " + audio() + " | " + channelTool + " - out.txt",
          "cat " + audio() + " | " + channelTool + " - out.txt --snr 30 --snr 90"}) {
        SCOPED_TRACE(command);
        ScratchDirectory::Result result = dir.run(command);
        ASSERT_EQ(result.status, 0) << result.errors;
        const std::vector<int16_t> received = dir.readSamples("out.txt");
        EXPECT_EQ(received.size(), sent.size());
        if (GetParam().lossless && command.find("--snr") == std::string::npos) {
            EXPECT_EQ(received, sent);
        }
    }
}

#ifdef TALLOWAVE_DECODE_EXECUTABLE
TEST_P(AudioInput, TheBandDecoderReadsItFromAFileAndAPipe) {
    const std::string decode =
        std::string(TALLOWAVE_DECODE_EXECUTABLE) + " --alphabet alphabet.txt -c 1000 -m b ";
    for (const std::string& command :
         {decode + audio(), decode + "- < " + audio(), "cat " + audio() + " | " + decode + "-"}) {
        SCOPED_TRACE(command);
        ScratchDirectory::Result result = dir.run(command);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.output.find(phrase), std::string::npos) << result.output;
    }
}
#endif

#ifdef TALLOWAVE_SCOPE_EXECUTABLE
TEST_P(AudioInput, TheScopeDrawsIt) {
    const std::string scope = TALLOWAVE_SCOPE_EXECUTABLE;
    for (const std::string& input : {audio(), "- < " + audio()}) {
        SCOPED_TRACE(input);
        std::filesystem::remove(dir.path("o.png"));
        ScratchDirectory::Result result = dir.run(scope + " -o o.png " + input);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(std::filesystem::exists(dir.path("o.png")));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioInput,
    testing::Values(Format{"wav", "RIFF", "WAV", true}, Format{"rf64", "RF64", "RF64", true},
                    Format{"aiff", "FORM", "AIFF", true}, Format{"flac", "fLaC", "FLAC", true},
                    Format{"ogg", "OggS", "Ogg", false}, Format{"au", ".snd", "AU", true},
                    Format{"caf", "caff", "CAF", true}),
    [](const testing::TestParamInfo<Format>& info) { return info.param.extension; });

// A file that begins like audio but that the sound-file library cannot read is an error with
// the library's reason, from a file and from a pipe, and leaves no output.
TEST(RefusedAudio, IsAnErrorWithTheLibrarysReasonNotText) {
    ScratchDirectory dir;
    std::vector<std::string> readers = {channelTool + " bad.wav out.txt",
                                        "cat bad.wav | " + channelTool + " - out.txt"};
#ifdef TALLOWAVE_DECODE_EXECUTABLE
    const std::string decode = std::string(TALLOWAVE_DECODE_EXECUTABLE) +
                               " --alphabet '" TALLOWAVE_SOURCE_DIR "/alphabet.txt'";
    readers.push_back(decode + " bad.wav > out.txt");
    readers.push_back("cat bad.wav | " + decode + " -");
#endif
#ifdef TALLOWAVE_SCOPE_EXECUTABLE
    readers.push_back(std::string(TALLOWAVE_SCOPE_EXECUTABLE) + " bad.wav -o out.txt");
#endif
    for (const char* start : {"RIFF", "fLaC", "OggS", ".snd", "FORM"}) {
        dir.writeText("bad.wav",
                      std::string(start) + std::string("\x10\x00\x00\x00junk\n1\n2\n3\n", 15));
        for (const std::string& command : readers) {
            SCOPED_TRACE(std::string(start) + ": " + command);
            std::filesystem::remove(dir.path("out.txt"));
            ScratchDirectory::Result result = dir.run(command);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.errors.find("cannot read audio from"), std::string::npos)
                << result.errors;
            EXPECT_EQ(result.errors.find("no signal found"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(dir.path("out.txt")) &&
                         !dir.readText("out.txt").empty());
        }
    }
}

}  // namespace

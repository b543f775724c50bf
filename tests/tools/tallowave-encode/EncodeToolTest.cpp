// tallowave-encode, run as a program: the very waveform tallowave -x writes, every mode of the
// family back through the receive chain, the text from each source, fractional centres, level,
// the output kinds, and usage errors.

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"

namespace {

// Each test runs the built encoder through a shell command in its own scratch directory, then
// reads back what the command wrote and compares it with a second output, with numbers worked out
// here, or with the text the project's own receiver decodes from it. The command prefix below and
// the receiver's tables name the same alphabet file, so both ends agree on the codes. Setup
// commands use ASSERT, because the later reads depend on their output files.
const std::string encodeTool = std::string(TALLOWAVE_ENCODE_EXECUTABLE) + " --alphabet " +
                               TALLOWAVE_SOURCE_DIR + "/alphabet.txt";

// Loaded on the first call and shared by the later ones, so the alphabet file is parsed once per
// test process.
const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

// What the receive chain at `centre` makes of the samples, without the character that the
// start of a signal produces.
std::string receive(const ModeProfile& mode, int16_t centre, const std::vector<int16_t>& samples) {
    TextReceiver receiver(mode, centre, tables());
    std::vector<TextReceiver::Character> characters;
    receiver.process(samples, characters);
    // Has to follow process: finish may still append characters to the same vector, and the text
    // is built only afterwards.
    receiver.finish(characters);
    std::string text;
    // Starting at 1 drops the first character unconditionally; with none or just one received, the
    // result is an empty string.
    for (size_t k = 1; k < characters.size(); ++k) {
        text.push_back(static_cast<char>(characters[k].value));
    }
    return text;
}

TEST(EncodeTool, WritesTheWaveformOfTallowaveAt31Baud) {
    ScratchDirectory dir;
    // tallowave is given no --alphabet option, unlike the encoder, so the table is copied to where
    // its command runs.
    ASSERT_EQ(dir.run("cp '" TALLOWAVE_SOURCE_DIR "/alphabet.txt' .").status, 0);
    struct Case {
        const char* letters;  // after tallowave's -x
        const char* mode;     // tallowave-encode's --mode
        const char* centre;
    };
    // The spellings differ on purpose in case and form, and the last mode carries an extra option:
    // these strings are pasted unquoted into the command, so "QPSK31 --reverse" arrives as two
    // arguments.
    const Case cases[] = {{"B", "BPSK31", "1000"},
                          {"Q", "qpsk31", "1500"},
                          {"QR", "Q31R", "731"},
                          {"QR", "QPSK31 --reverse", "2999.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string phrase = "'The quick brown fox, 0123456789!'";
        // tallowave gets the centre cut to four characters: "2999.0" becomes "2999", while "731"
        // is shorter and passes whole. The encoder gets the uncut form, so "2999.0" must give the
        // same waveform as 2999.
        ASSERT_EQ(dir.run(std::string(TALLOWAVE_EXECUTABLE) + " -x" + c.letters + " " + phrase +
                          " -f old.txt -c " + std::string(c.centre).substr(0, 4))
                      .status,
                  0);
        // The short frame is needed for a byte-for-byte match; the default one adds idle symbols
        // and a steady carrier.
        ASSERT_EQ(dir.run(encodeTool + " --frame short -m " + c.mode + " -c " + c.centre + " " +
                          phrase + " -o new.txt")
                      .status,
                  0);
        EXPECT_EQ(dir.run("cmp old.txt new.txt").status, 0);
    }
}

TEST(EncodeTool, EveryModeOfTheFamilyComesBackThroughTheChain) {
    ScratchDirectory dir;
    for (const char* name : {"BPSK31", "QPSK31", "QPSK31R", "BPSK63", "QPSK63", "QPSK63R",
                             "BPSK125", "QPSK125", "QPSK125R"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(dir.run(encodeTool + " -m " + name + " -c 1200 'every rate, every mode' -o w.txt")
                      .status,
                  0);
        // The result of parse is dereferenced directly, so a name added to the list must be one it
        // accepts.
        EXPECT_EQ(receive(*ModeProfile::parse(name), 1200, dir.readSamples("w.txt")),
                  "every rate, every mode");
    }
}

TEST(EncodeTool, TakesTheTextFromAnArgumentAFileOrStandardInput) {
    ScratchDirectory dir;
    dir.writeText("text", "from a file\n");
    // The shell's $(...) strips the trailing line feed, so this sends the same text as the printf
    // below, whereas --file sends the file's bytes with the line feed kept.
    ASSERT_EQ(dir.run(encodeTool + " -m B63 \"$(cat text)\" -o argument.txt").status, 0);
    ASSERT_EQ(dir.run(encodeTool + " -m B63 --file text -o file.txt").status, 0);
    ASSERT_EQ(dir.run("printf 'from a file' | " + encodeTool + " -m B63 -o stdin.txt").status, 0);
    // With no -o the samples go to standard output, in the same text form that -o file.txt gives.
    ASSERT_EQ(dir.run(encodeTool + " -m B63 --file - < text > piped.txt").status, 0);
    EXPECT_EQ(dir.readText("argument.txt"), dir.readText("stdin.txt"));
    EXPECT_EQ(dir.readText("file.txt"), dir.readText("piped.txt"));
    EXPECT_NE(dir.readText("file.txt"), dir.readText("stdin.txt"));  // the line feed is sent
    EXPECT_EQ(receive(*ModeProfile::parse("BPSK63"), 1000, dir.readSamples("file.txt")),
              "from a file\n");
}

// The carrier's phase advance per sample over the steady carrier that opens every frame,
// measured against `reference` Hz, in Hz.
double carrierOffset(const std::vector<int16_t>& samples, double reference) {
    constexpr int half = 600;  // two windows within the first four symbols
    auto phaseOf = [&](int start) {
        std::complex<double> sum;
        for (int n = start; n < start + half; ++n) {
            // n counts from the start of the signal, not of the window, so the reference runs on
            // unbroken from one window to the next and only the offset is left in the phase
            // difference.
            double turns = reference * n / ModeProfile::sampleRate;
            sum += static_cast<double>(samples[static_cast<size_t>(n)]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * turns);
        }
        return std::arg(sum);
    };
    // The difference of two angles can reach almost a full turn either way; remainder folds it
    // into -pi to pi, so a step across the wrap is not read as a large one.
    double step = std::remainder(phaseOf(half + 100) - phaseOf(100), 2.0 * std::numbers::pi);
    return step / (2.0 * std::numbers::pi) * ModeProfile::sampleRate / half;
}

TEST(EncodeTool, ReachesAFractionalCentreAndDecodesThere) {
    ScratchDirectory dir;
    ASSERT_EQ(dir.run(encodeTool + " -c 1000 'off the grid' -o whole.txt").status, 0);
    ASSERT_EQ(dir.run(encodeTool + " -c 1000.6 'off the grid' -o fraction.txt").status, 0);
    const std::vector<int16_t> whole = dir.readSamples("whole.txt");
    const std::vector<int16_t> fraction = dir.readSamples("fraction.txt");
    EXPECT_EQ(whole.size(), fraction.size());
    EXPECT_NEAR(carrierOffset(whole, 1000.0), 0.0, 0.1);
    EXPECT_NEAR(carrierOffset(fraction, 1000.0), 0.6, 0.1);
    // The receiver takes a whole centre, so it listens at 1001, 0.4 Hz from the signal. No -m was
    // given, so the default-constructed profile must match the encoder's default mode.
    EXPECT_EQ(receive(ModeProfile{}, 1001, fraction), "off the grid");
}

TEST(EncodeTool, WritesAudioRawPcmAndLowerLevels) {
    ScratchDirectory dir;
    const std::string text = " -m QPSK125 'audio and raw'";
    ASSERT_EQ(dir.run(encodeTool + text + " -o w.txt").status, 0);
    ASSERT_EQ(dir.run(encodeTool + text + " -o w.wav").status, 0);
    ASSERT_EQ(dir.run(encodeTool + text + " --rate 48000 -o w48.flac").status, 0);
    ASSERT_EQ(dir.run(encodeTool + text + " --raw > w.raw").status, 0);
    // 6.0206 dB is 20 * log10(2), so the level counts downwards and this one halves the amplitude.
    ASSERT_EQ(dir.run(encodeTool + text + " --level 6.0206 -o quiet.txt").status, 0);
    const std::vector<int16_t> samples = dir.readSamples("w.txt");

    SF_INFO info{};
    SNDFILE* wav = sf_open(dir.path("w.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    std::vector<int16_t> audio(samples.size() + 10);
    // Trimmed to the frames really read, so the comparison below checks the length as well as the
    // values.
    audio.resize(static_cast<size_t>(sf_readf_short(wav, audio.data(), info.frames)));
    sf_close(wav);
    EXPECT_EQ(info.samplerate, 11025);
    EXPECT_EQ(audio, samples);

    SNDFILE* flac = sf_open(dir.path("w48.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(flac, nullptr);
    sf_close(flac);
    EXPECT_EQ(info.samplerate, 48000);
    // Resampling changes the values, so only rate and length are checked: 11025 samples should
    // become about 48000 frames.
    EXPECT_NEAR(static_cast<double>(info.frames), samples.size() * 48000.0 / 11025.0, 2.0);

    const std::string raw = dir.readText("w.raw");
    ASSERT_EQ(raw.size(), 2 * samples.size());
    for (size_t k = 0; k < samples.size(); k += 97) {
        auto low = static_cast<unsigned char>(raw[2 * k]);
        auto high = static_cast<unsigned char>(raw[2 * k + 1]);
        // Low byte first. The bytes are made unsigned beforehand, or a low byte of 0x80 and up
        // would sign-extend and swamp the high one: 0xFE, 0xFF gives 0xFFFE, which is -2.
        EXPECT_EQ(static_cast<int16_t>(low | high << 8), samples[k]) << k;
    }

    const std::vector<int16_t> quiet = dir.readSamples("quiet.txt");
    ASSERT_EQ(quiet.size(), samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        // A tolerance of one step leaves room for rounding, as half of an odd sample is not a
        // whole number.
        ASSERT_NEAR(quiet[k], samples[k] / 2.0, 1.0) << k;
    }
}

// The default frame is 32 idle symbols, the text, 64 idle and 32 of steady carrier; the short
// one 4, the text and 4; each count given overrides the frame's own, the last one given wins.
TEST(EncodeTool, FramesTheTextAsAskedAndByDefaultForFldigi) {
    ScratchDirectory dir;
    ASSERT_EQ(dir.run(encodeTool + " -m B125 x --frame short -o short.txt").status, 0);
    const double symbol = ModeProfile::parse("B125")->samplesPerSymbol();
    // Subtracting the short frame's length cancels the symbols of the text itself, leaving just
    // the difference in framing.
    const auto extraSymbols = [&](const std::string& file) {
        return (static_cast<double>(dir.readSamples(file).size()) -
                static_cast<double>(dir.readSamples("short.txt").size())) /
               symbol;
    };
    struct Case {
        const char* options;
        double extra;  // symbols more than the short frame
    };
    // Relative to the short frame's 4 + 4: the default gives 32 - 4, 64 - 4 and 32 of carrier; 20
    // and 10 give 16 + 6 = 22; the last --tail gives 3; and the later fldigi frame with its
    // preamble cut to 4 leaves 60 + 32.
    const Case cases[] = {{"", 28.0 + 60.0 + 32.0},
                          {"--frame SHORT --preamble 20 --postamble 10", 22.0},
                          {"--frame short --tail 8 --tail 3", 3.0},
                          {"--frame short --frame fldigi --preamble 4", 60.0 + 32.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(dir.run(encodeTool + " -m B125 x " + c.options + " -o long.txt").status, 0);
        EXPECT_NEAR(extraSymbols("long.txt"), c.extra, 0.1);
        EXPECT_EQ(receive(*ModeProfile::parse("B125"), 1000, dir.readSamples("long.txt")), "x");
    }
}

TEST(EncodeTool, RefusesUnusableCommandLines) {
    ScratchDirectory dir;
    // Each message is matched as a part of the error output. No file named text is created here,
    // so the "excludes" case must be refused for the combination, not for a missing file.
    const ScratchDirectory::Failure failures[] = {
        {"-m PSK31 x", "PSK31 is not a mode"},
        {"-m BPSK31 --reverse x", "needs a QPSK mode"},
        {"-c 16.5 x", "16.5 is outside 17 to 5496"},
        {"-c nan x", "nan"},
        {"--rate 48000 x", "always 11025 Hz"},
        {"--level -3 x", "-3 is outside 0 to 120"},
        {"--file text x", "excludes"},
        {"x -o w.mp5", "cannot tell the audio format"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.arguments);
        ScratchDirectory::Result result = dir.run(encodeTool + " " + failure.arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.errors.find(failure.message), std::string::npos) << result.errors;
    }
    // The exit status tells the two kinds of failure apart: 2 for an unknown mode, 1 for an output
    // name whose format cannot be told, which must leave no file behind.
    EXPECT_EQ(dir.run(encodeTool + " -m PSK31 x").status, 2);
    EXPECT_EQ(dir.run(encodeTool + " x -o w.mp5").status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("w.mp5")));
}

}  // namespace

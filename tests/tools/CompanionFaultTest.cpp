// Faults around the real companion programs: numbers that cannot be used (NaN, infinities,
// out of range, not numbers), audio whose rate is refused, inputs longer than the scope once
// drew, and the conventional --help and --version. Each run must end with the documented exit
// status (2 for a usage error, 1 for a failure), explain itself on standard error, and leave
// no output behind when it fails.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDirectory.h"

namespace {

// The build must define these two paths. The scope, sweep, decode and encode programs are
// optional: their rows and tests are compiled in only where their macro is defined.
const std::string wavTool = TALLOWAVE_WAV_EXECUTABLE;
const std::string channelTool = TALLOWAVE_CHANNEL_EXECUTABLE;

// A 16-bit mono PCM WAV file whose header claims `rate` frames per second.
std::string wavWithRate(uint32_t rate, uint32_t dataBytes) {
    std::string bytes;
    // Appends a number with its lowest byte first, as WAV stores them. The rate 400000 is 0x61A80
    // and becomes the bytes 80 1A 06 00.
    const auto word = [&](uint32_t value, int size) {
        for (int k = 0; k < size; ++k) {
            bytes += static_cast<char>((value >> (8 * k)) & 0xFFu);
        }
    };
    bytes += "RIFF";
    // The size leaves out the 8 bytes up to and including itself. Of the 44 header bytes 36
    // remain, so 40000 data bytes give 40036.
    word(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    word(16, 4);
    word(1, 2);         // PCM
    word(1, 2);         // one channel
    word(rate, 4);      // frames per second
    word(rate * 2, 4);  // bytes per second
    word(2, 2);         // bytes per frame
    word(16, 2);        // bits per sample
    bytes += "data";
    word(dataBytes, 4);
    // Two bytes of 1 make each sample 0x0101, or 257. The count should be even so that it ends on
    // a whole frame; 40000 bytes are 20000 frames.
    bytes += std::string(dataBytes, '\x01');
    return bytes;
}

// One run of a program and what it must do. Texts are looked for as substrings, so an empty one
// matches anything, and a row with status 0 and no texts checks the status alone.
struct CompanionCase {
    std::string name;
    // Run by a shell in the scratch directory, so a row may redirect output, to /dev/full for
    // instance.
    std::string command;  // the program and its arguments
    int status;
    std::string errors;       // expected within standard error
    std::string output = {};  // expected within standard output, if not empty
    // Runs after in.txt has been written and before the command. The default does nothing, so the
    // test can call it without asking whether it is set.
    std::function<void(const ScratchDirectory&)> prepare = [](const ScratchDirectory&) {};
    // Names a file besides out.txt and o.png, which are looked for after every failing run anyway.
    std::string leftOver = {};  // a file the run must not leave behind, if not empty
};

// Makes GoogleTest show the row's name in its messages instead of a dump of the structure.
void PrintTo(const CompanionCase& row, std::ostream* out) {
    *out << row.name;
}

// Builds the table for CompanionFault. Names become parts of test names, so each must be unique
// across all the blocks below and consist of letters, digits and underscores.
std::vector<CompanionCase> companionCases() {
    // The trailing space lets each row append its options directly. The same holds for the scope,
    // decode and encode prefixes below.
    const std::string channel = channelTool + " in.txt out.txt ";
    // The input in.txt holds three samples, hence "3 samples written". The number rows tell
    // several refusals apart: inf is not finite, abc is no number, and 1e999, too large for a
    // double, counts as out of range.
    std::vector<CompanionCase> rows = {
        {"ChannelDriftNaN", channel + "--drift NaN", 2, "--drift: NaN is not a finite number"},
        {"ChannelSnrNaN", channel + "--snr nan", 2, "--snr: nan is not a finite number"},
        {"ChannelEbn0Infinite", channel + "--ebn0 inf", 2, "--ebn0: inf is not a finite number"},
        {"ChannelGainMinusInfinity", channel + "--gain -infinity", 2,
         "--gain: -infinity is not a finite number"},
        {"ChannelOffsetNaN", channel + "--offset NaN", 2, "--offset: NaN is not a finite number"},
        {"ChannelOffsetOutOfRange", channel + "--offset 6000", 2,
         "--offset: 6000 is outside -5000 to 5000"},
        {"ChannelOffsetNotANumber", channel + "--offset abc", 2, "--offset: abc is not a number"},
        {"ChannelOffsetTooLargeForADouble", channel + "--offset 1e999", 2,
         "--offset: 1e999 is outside -5000 to 5000"},
        {"ChannelNoInput", channelTool, 2, "input is required"},
        {"ChannelVersion", channelTool + " --version", 0, "", "tallowave-channel "},
        {"ChannelHelp", channelTool + " --help", 0, "", "Usage:"},
        {"WavRateOutOfRange", wavTool + " to-audio in.txt o.wav --rate 5", 2,
         "--rate: 5 is outside 1000 to 384000"},
        {"WavRateNotWhole", wavTool + " to-audio in.txt o.wav --rate 8000.5", 2,
         "--rate: 8000.5 is not a whole number"},
        {"WavNoSubcommand", wavTool, 2, "tallowave-wav: A subcommand is required"},
        {"WavMissingInput", wavTool + " from-audio nothere.wav out.txt", 1,
         "tallowave-wav: cannot read nothere.wav: No such file or directory\n"},
        {"WavRateInExponentForm", wavTool + " to-audio in.txt o.wav --rate 4.8e4", 0,
         "3 samples written"},
        {"WavVersionToFullDevice", wavTool + " --version > /dev/full", 1,
         "tallowave-wav: cannot write standard output"},
        {"ChannelUsageErrorNamesTheProgram", channel + "--bogus", 2,
         "tallowave-channel: The following argument was not expected: --bogus"},
        {"ChannelLastOfARepeatedOptionWins", channel + "--gain 100 --gain 0", 0,
         "3 samples written, 0 clipped"},
        {"ChannelMissingInput", channelTool + " nothere.txt out.txt", 1,
         "tallowave-channel: cannot open nothere.txt: No such file or directory\n"},
        {"ChannelModeLetters", channel + "--ebn0 10 -m qr", 0, "noise seed"},
        {"ChannelVersionToFullDevice", channelTool + " --version > /dev/full", 1,
         "tallowave-channel: cannot write standard output"},
        {"WavVersion", wavTool + " --version", 0, "", "tallowave-wav "},
        {"WavInputRateOf1Hz", wavTool + " from-audio slow.wav out.txt", 1,
         "tallowave-wav: cannot read audio from slow.wav: its sample rate of 1 Hz is outside "
         "1000 to 384000 Hz",
         "", [](const ScratchDirectory& dir) { dir.writeText("slow.wav", wavWithRate(1, 40000)); },
         "out.txt"},
        {"WavInputRateOf400kHz", wavTool + " from-audio fast.wav out.txt", 1,
         "its sample rate of 400000 Hz is outside 1000 to 384000 Hz", "",
         [](const ScratchDirectory& dir) { dir.writeText("fast.wav", wavWithRate(400000, 400)); },
         "out.txt"},
    };
#ifdef TALLOWAVE_SCOPE_EXECUTABLE
    // The accepted centres run from 17 to 5496, so the rows with 16 and 5497 try the first whole
    // number beyond each end. A fractional centre such as 1417.5 must be accepted.
    const std::string scope = std::string(TALLOWAVE_SCOPE_EXECUTABLE) + " in.txt -o o.png ";
    rows.insert(rows.end(),
                {
                    {"ScopeCentreNotANumber", scope + "-c abc", 2, "--centre: abc is not a number"},
                    {"ScopeCentreBelowTheReceiver", scope + "-c 16", 2,
                     "--centre: 16 is outside 17 to 5496"},
                    {"ScopeCentreAboveTheReceiver", scope + "-c 5497", 2,
                     "--centre: 5497 is outside 17 to 5496"},
                    {"ScopeVersion", std::string(TALLOWAVE_SCOPE_EXECUTABLE) + " --version", 0, "",
                     "tallowave-scope "},
                    {"ScopeFractionalCentre", scope + "-c 1417.5 -m q63r", 0, ""},
                    {"ScopeModeNamesTheNames", scope + "-m psk31", 2,
                     "tallowave-scope: --mode: psk31 is not a mode (BPSK31, QPSK63R, ...)"},
                });
#endif
#ifdef TALLOWAVE_SWEEP_EXECUTABLE
    // The sweep reads no waveform, so its rows name no input file. The row that really runs goes
    // from 20 to 20, which is a single step, and uses two trials to stay short.
    const std::string sweep = TALLOWAVE_SWEEP_EXECUTABLE;
    rows.insert(
        rows.end(),
        {
            {"SweepStepNaN", sweep + " --step nan", 2, "--step: nan is not a finite number"},
            {"SweepSnrInfinite", sweep + " --snr-to inf", 2,
             "--snr-to: inf is not a finite number"},
            {"SweepCentreAboveTheReceiver", sweep + " -c 5497", 2,
             "--centre: 5497 is outside 17 to 5496"},
            {"SweepUnknownFading", sweep + " --fading stormy", 2,
             "--fading: stormy is not one of good, moderate, poor"},
            {"SweepSpreadWithoutFading", sweep + " --spread 1", 2, "--spread requires --fading"},
            {"SweepQsbWithoutPeriod", sweep + " --qsb 10", 2,
             "--qsb: 10 is not two values joined by a colon"},
            {"SweepVersion", sweep + " --version", 0, "", "tallowave-sweep "},
            {"SweepFractionalCentre",
             sweep + " -c 1000.5 --modes q --trials 2 --snr-from 20 "
                     "--snr-to 20 --alphabet '" TALLOWAVE_SOURCE_DIR "/alphabet.txt'",
             0, "2 trials", "QPSK31,20,"},
        });
#endif
#ifdef TALLOWAVE_DECODE_EXECUTABLE
    // The scratch directory has no alphabet of its own, so the path is given. The quotes keep a
    // source directory with spaces in its name in one argument.
    const std::string decode = std::string(TALLOWAVE_DECODE_EXECUTABLE) + " --alphabet '" +
                               TALLOWAVE_SOURCE_DIR + "/alphabet.txt' ";
    // Three samples are too few to hold a signal, so "no signal found" with status 0 shows that
    // the options were accepted and the input was read. The band 200-259 is 59 Hz wide, just under
    // the 60 Hz required.
    rows.insert(
        rows.end(),
        {
            {"DecodeModeLetters", decode + "-m qr in.txt", 0, "no signal found"},
            {"DecodeModeLetterB", decode + "-m b -m B63 in.txt", 0, "no signal found"},
            {"DecodeModeUnknown", decode + "-m bpsk250 in.txt", 2,
             "tallowave-decode: --mode: bpsk250 is not a mode"},
            {"DecodeBandWithTrailingJunk", decode + "--band 200-3500x in.txt", 2,
             "tallowave-decode: --band: 200-3500x is not LO-HI in Hz"},
            {"DecodeBandTooNarrow", decode + "--band 200-259 in.txt", 2,
             "--band: a band of 200 to 259 Hz is narrower than 60 Hz"},
            {"DecodeBandAboveTheReceiver", decode + "--band 200-6000 in.txt", 2,
             "--band: 6000 Hz is outside 17 to 5496 Hz"},
            {"DecodeRawRateInExponentForm", decode + "--raw 8e3 in.txt", 0, "no signal found"},
            {"DecodeRawRateFractional", decode + "--raw 8e3.5 in.txt", 2,
             "--raw: 8e3.5 is not a number"},
            {"DecodeMissingInput", decode + "nothere.wav", 1,
             "tallowave-decode: cannot open nothere.wav: No such file or directory\n"},
            {"DecodeVersionToFullDevice",
             std::string(TALLOWAVE_DECODE_EXECUTABLE) + " --version > /dev/full", 1,
             "tallowave-decode: cannot write standard output"},
        });
#endif
#ifdef TALLOWAVE_ENCODE_EXECUTABLE
    const std::string encode = std::string(TALLOWAVE_ENCODE_EXECUTABLE) + " --alphabet '" +
                               TALLOWAVE_SOURCE_DIR + "/alphabet.txt' ";
    // Two rows encode the same short text at different rates and must agree in duration. 864
    // samples at 1000 Hz last 0.864 seconds; at 11025 Hz that is 9525.6, so 9526 samples.
    rows.insert(
        rows.end(),
        {
            {"EncodeCountsTheSamplesWritten",
             encode + "--frame short --rate 1000 --raw hi -o o.raw", 0,
             "BPSK31, 864 samples written"},
            {"EncodeRateInExponentForm", encode + "--frame short --rate 1.1025e4 hi", 0,
             "9526 samples written"},
            {"EncodeRateNotWhole", encode + "--raw --rate 1.0005e3 hi", 2,
             "tallowave-encode: --rate: 1.0005e3 is not a whole number"},
            {"EncodeFractionalCentreNeverClips", encode + "-c 1000.5 hi -o o.txt", 0, "0 clipped"},
            {"EncodeFrameUnknown", encode + "--frame long hi", 2,
             "tallowave-encode: --frame: long not in {fldigi,short}"},
            {"EncodeLastModeWins", encode + "-m q -m b125 hi -o o.txt", 0,
             "tallowave-encode: BPSK125"},
        });
#endif
    return rows;
}

class CompanionFault : public testing::TestWithParam<CompanionCase> {};

TEST_P(CompanionFault, EndsWithItsStatusAndExplainsItself) {
    const CompanionCase& row = GetParam();
    // Each row has a fresh directory, so a file found after the run came from this row.
    ScratchDirectory dir;
    // Written before prepare, which can therefore replace it or add files beside it.
    dir.writeSamples("in.txt", {1, 2, 3});
    row.prepare(dir);
    ScratchDirectory::Result result = dir.run(row.command);
    EXPECT_EQ(result.status, row.status) << result.errors;
    EXPECT_NE(result.errors.find(row.errors), std::string::npos) << result.errors;
    // A failing run must print nothing at all on standard output, so that a pipe behind it gets no
    // partial result. The substring check that follows adds something only for rows that expect
    // output.
    if (row.status != 0) {
        EXPECT_EQ(result.output, "");
    }
    EXPECT_NE(result.output.find(row.output), std::string::npos) << result.output;
    if (row.status != 0) {
        for (const std::string& file :
             {std::string("out.txt"), std::string("o.png"), row.leftOver}) {
            // An empty leftOver stands for no file and must not be looked up as a path.
            if (!file.empty()) {
                EXPECT_FALSE(std::filesystem::exists(dir.path(file))) << file;
            }
        }
    }
}

#ifdef TALLOWAVE_SCOPE_EXECUTABLE
// More symbols than a picture row can count in 16 bits: the scope once wrote through a null
// image there. About 17.5 minutes of silence.
TEST(ScopeTool, DrawsAnInputOfMoreThan32767Symbols) {
    ScratchDirectory dir;
    {
        // The string takes about 23 MB. The inner block releases it before the program starts.
        std::string zeros;
        // At 11025 samples and 31.25 symbols per second, 11600000 samples last about 1052 seconds
        // and give about 32880 symbols, a little over 32767. A noticeably shorter input would no
        // longer test the limit.
        for (int line = 0; line < 11600000; ++line) {
            zeros += "0\n";
        }
        dir.writeText("long.txt", zeros);
    }
    // The font library keeps its caches to the end, which the leak checker of a sanitizer build
    // would report.
    ScratchDirectory::Result result = dir.run(
        "LSAN_OPTIONS=suppressions=" TALLOWAVE_SOURCE_DIR "/tests/plot/leak-suppressions.txt " +
        std::string(TALLOWAVE_SCOPE_EXECUTABLE) + " long.txt -o o.png");
    EXPECT_EQ(result.status, 0) << result.errors;
    // The signature shows that a PNG was started; the picture's content is not checked here.
    EXPECT_EQ(dir.readText("o.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}
#endif

#ifdef TALLOWAVE_SWEEP_EXECUTABLE
// A copy of the sweep in prefix/bin finds the alphabet in prefix/share/tallowave from an empty
// folder, and warns of its codes there.
TEST(SweepTool, ReadsTheAlphabetInstalledBesideIt) {
    ScratchDirectory dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.path("prefix/bin"));
    fs::create_directories(dir.path("prefix/share/tallowave"));
    // The sweep is started from here, so that no alphabet.txt in the working folder can be found
    // first.
    fs::create_directories(dir.path("empty"));
    // The program looks relative to its own location. A real copy places it under prefix, where
    // the test controls what is installed beside it.
    fs::copy_file(TALLOWAVE_SWEEP_EXECUTABLE, dir.path("prefix/bin/tallowave-sweep"));
    // One mode, one signal-to-noise ratio and one trial keep the three runs below short.
    const std::string sweep =
        "cd empty && ../prefix/bin/tallowave-sweep --modes B --snr-from 20 "
        "--snr-to 20 --trials 1";
    // This run must come before the alphabet is copied in, while neither place has one.
    ScratchDirectory::Result missing = dir.run(sweep);
    EXPECT_EQ(missing.status, 1);
    // One message, naming both places and the way to name a file.
    EXPECT_EQ(missing.errors,
              "tallowave-sweep: cannot find the alphabet file: neither alphabet.txt in the working "
              "folder nor " +
                  (fs::canonical(dir.path("prefix")) / "share/tallowave/alphabet.txt").string() +
                  " exists; name one with --alphabet\n");

    fs::copy_file(fs::path(TALLOWAVE_SOURCE_DIR) / "alphabet.txt",
                  dir.path("prefix/share/tallowave/alphabet.txt"));
    ScratchDirectory::Result found = dir.run(sweep);
    EXPECT_EQ(found.status, 0) << found.errors;
    EXPECT_NE(found.output.find("BPSK31,20,"), std::string::npos) << found.output;
    // A complete alphabet gives no warning, so its file name must not appear on standard error.
    EXPECT_EQ(found.errors.find("alphabet.txt"), std::string::npos) << found.errors;

    dir.writeText("prefix/share/tallowave/alphabet.txt", "heading\n1\n");
    // Only the warning is checked after this run, not the exit status.
    ScratchDirectory::Result warned = dir.run(sweep);
    // The program names the file from its own, link-free location.
    const std::string installed =
        (fs::canonical(dir.path("prefix")) / "share/tallowave/alphabet.txt").string();
    EXPECT_NE(warned.errors.find("tallowave-sweep: " + installed +
                                 " ends at line 2: characters 1 to 255 have no code"),
              std::string::npos)
        << warned.errors;
}
#endif

#if defined(TALLOWAVE_ENCODE_EXECUTABLE) && defined(TALLOWAVE_DECODE_EXECUTABLE)
// The companions of the build tree find the alphabet beside their folder from any folder; a file
// they cannot read is one message that says how to name another.
TEST(BuildTreeCompanions, FindTheirAlphabetFromAnEmptyFolder) {
    // Neither run that must succeed names an alphabet, and none is put into this directory, so
    // both programs have to find it by their own location.
    ScratchDirectory dir;
    const std::string decode = TALLOWAVE_DECODE_EXECUTABLE;
    ScratchDirectory::Result sent =
        dir.run(std::string(TALLOWAVE_ENCODE_EXECUTABLE) + " 'hi there' -o w.txt");
    EXPECT_EQ(sent.status, 0) << sent.errors;
    ScratchDirectory::Result received = dir.run(decode + " w.txt");
    EXPECT_EQ(received.status, 0) << received.errors;
    // Looks for the mode's column and the start of the text only, so the rest of the line may
    // change its form.
    EXPECT_NE(received.output.find("BPSK31   hi"), std::string::npos) << received.output;
    // The run before this one found the alphabet without help. A file named with --alphabet must
    // still be the only one tried, and a missing one must not fall back on the other.
    ScratchDirectory::Result missing = dir.run(decode + " w.txt --alphabet none.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errors,
              "tallowave-decode: cannot read the alphabet file none.txt: No such file or "
              "directory; name another with --alphabet\n");
}
#endif

// Runs the CompanionFault test once for each row of the table. How many there are depends on which
// programs were built.
INSTANTIATE_TEST_SUITE_P(Runs, CompanionFault, testing::ValuesIn(companionCases()),
                         [](const testing::TestParamInfo<CompanionCase>& info) {
                             return info.param.name;
                         });

}  // namespace

// The decoder's output formats: the band-browser line, JSON Lines, and text made safe for a
// terminal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "band/FragmentPrinter.h"
#include "io/ProgressBar.h"

namespace {

// Expected output is compared here as whole strings, so spacing, rounding and control bytes all
// count. The formatting tests pass a fixed sample line through a real FragmentPrinter into a
// temporary file and read the bytes back, while the escaping and the progress bar are also checked
// through their static functions. Changing a value in the sample line changes nearly every
// expected string below.
TextFragment fragment(const std::string& text) {
    TextFragment line;
    // Times count samples at 11025 per second. The 5 extra samples are under half a millisecond,
    // so the clock still reads 01:02:03 and JSON's three decimals 3723.000.
    line.start = 11025 * 3723 + 5;  // 01:02:03
    line.end = 11025 * 3725;
    line.frequency = 1234.56;
    line.mode = {ModulationMode::QpskReverse, SymbolRate::Baud63};
    // Exactly halfway between two one-decimal values: the expected strings have -7.2, the tie
    // rounded to even.
    line.snr = -7.25;
    line.text = text;
    return line;
}

std::string printed(FragmentPrinter::Format format, bool terminal,
                    const std::vector<TextFragment>& lines, bool live = false) {
    std::FILE* stream = std::tmpfile();
    FragmentPrinter printer(stream, format, terminal, live);
    for (const TextFragment& line : lines) {
        printer.print(line);
    }
    // A stream must be repositioned between writing and reading; this also flushes what is still
    // buffered.
    std::rewind(stream);
    std::string out;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        // Appending by length keeps NUL bytes, which the control character cases need.
        out.append(buffer, got);
    }
    std::fclose(stream);
    return out;
}

std::string printed(FragmentPrinter::Format format, bool terminal, const std::string& text) {
    return printed(format, terminal, std::vector<TextFragment>{fragment(text)});
}

TEST(FragmentPrinter, WritesEachFormat) {
    EXPECT_EQ(printed(FragmentPrinter::Format::Lines, false, "CQ de X"),
              "01:02:03 1234.6 Hz QPSK63R  CQ de X\n");
    EXPECT_EQ(printed(FragmentPrinter::Format::Verbose, false, "CQ"),
              "01:02:03 1234.6 Hz QPSK63R   -7.2 dB  CQ\n");
    EXPECT_EQ(printed(FragmentPrinter::Format::Json, false, "say \"hi\"\\\x1b"),
              "{\"start\":3723.000,\"end\":3725.000,\"frequency\":1234.56,\"mode\":\"QPSK63R\","
              "\"baud\":62.5,\"snr\":-7.2,\"text\":\"say \\\"hi\\\"\\\\\\u001b\"}\n");
}

TEST(FragmentPrinter, WritesNullForAnSnrNotKnown) {
    TextFragment unknown = fragment("x");
    // JSON has no number for NaN or infinity, hence null; the verbose line pads its question mark
    // to the width of a number, keeping the columns aligned.
    for (double snr : {NAN, INFINITY, -INFINITY}) {
        unknown.snr = snr;
        const std::string json = printed(FragmentPrinter::Format::Json, false, {unknown});
        EXPECT_NE(json.find(",\"snr\":null,"), std::string::npos) << json;
        EXPECT_EQ(printed(FragmentPrinter::Format::Verbose, false, {unknown}),
                  "01:02:03 1234.6 Hz QPSK63R      ? dB  x\n");
    }
}

// Live: JSON records carry their signal's number and partial ones say so; people see the
// latest partial line drawn in place on a terminal, and nothing of it elsewhere.
TEST(FragmentPrinter, ShowsPartialLinesLive) {
    TextFragment partial = fragment("CQ d");
    partial.partial = true;
    partial.signal = 4;
    TextFragment final = fragment("CQ de X");
    final.signal = 4;
    const std::vector<TextFragment> lines = {partial, final};
    // The signal number appears only in live output, and a final record leaves the partial key out
    // instead of setting it to false.
    EXPECT_EQ(printed(FragmentPrinter::Format::Json, false, lines, true),
              "{\"signal\":4,\"partial\":true,\"start\":3723.000,\"end\":3725.000,"
              "\"frequency\":1234.56,\"mode\":\"QPSK63R\",\"baud\":62.5,\"snr\":-7.2,"
              "\"text\":\"CQ d\"}\n"
              "{\"signal\":4,\"start\":3723.000,\"end\":3725.000,\"frequency\":1234.56,"
              "\"mode\":\"QPSK63R\",\"baud\":62.5,\"snr\":-7.2,\"text\":\"CQ de X\"}\n");
    EXPECT_EQ(printed(FragmentPrinter::Format::Lines, false, lines, true),
              "01:02:03 1234.6 Hz QPSK63R  CQ de X\n");
    // The partial line ends without a newline, so a carriage return and an erase to the end of the
    // line let the final text replace it.
    EXPECT_EQ(printed(FragmentPrinter::Format::Lines, true, lines, true),
              "01:02:03 1234.6 Hz QPSK63R  CQ d\r\033[K01:02:03 1234.6 Hz QPSK63R  CQ de X\n");
}

TEST(FragmentPrinter, ShowsControlCharactersSafelyOnATerminalOnly) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Control bytes become a caret and the character 64 away: 0x1b gives ^[ and 0x7f gives ^?.
    // 0x9b, a control byte above ASCII, is written in hex, while tab and 0xe9 pass through. The
    // 0x9b literal is split because the hex escape would otherwise take in the digit 1.
    const Case cases[] = {
        {"plain\ttab", "plain\ttab"},
        {"\x1b[2J", "^[[2J"},
        {std::string("nul\0", 4), "nul^@"},
        {"\x7f", "^?"},
        {"\x9b"
         "1m",
         "\\x9b1m"},
        {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FragmentPrinter::shown(c.text), c.shown) << c.text;
        EXPECT_EQ(printed(FragmentPrinter::Format::Lines, false, c.text),
                  "01:02:03 1234.6 Hz QPSK63R  " + c.text + "\n");
    }
}

TEST(FragmentPrinter, ReportsAFullOutput) {
    // Each write to this device fails as if the disk were full. Stdio reports that only once its
    // buffer is flushed, so a short line makes print() throw only if it flushes before returning.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    FragmentPrinter printer(full, FragmentPrinter::Format::Lines, false);
    EXPECT_THROW(printer.print(fragment("lost")), std::runtime_error);
    std::fclose(full);
}

TEST(ProgressBar, DrawsThePartReadAndTheTimeReached) {
    // The bar has 40 cells, so 0.25 fills 10; a part above 1 is held at 100%.
    EXPECT_EQ(ProgressBar::render(0.25, 75.0),
              "[##########..............................]  25% 00:01:15");
    EXPECT_EQ(ProgressBar::render(1.5, 3600.0),
              "[########################################] 100% 01:00:00");
}

}  // namespace

/*
 * Turns fragments into text and writes them to a stdio stream. print() chooses between a JSON
 * record and a readable line, and sends the result through write(), which flushes each time. The
 * state kept between calls is the partial line last drawn on a terminal: the next readable output
 * erases it first, and a final line for another signal draws it again underneath. A caller ending
 * its output calls clearPartial() so that no unfinished line stays behind.
 */
#include "band/FragmentPrinter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/ModeProfile.h"

namespace {

constexpr double sampleRate = ModeProfile::sampleRate;
// Characters of a partial line's text drawn in place, so that the line fits a terminal's width.
constexpr std::size_t drawnCharacters = 50;

// `text` right-aligned in `width` characters.
std::string padded(const std::string& text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

FragmentPrinter::FragmentPrinter(std::FILE* output, Format format, bool terminal, bool live)
    : output(output), format(format), terminal(terminal), live(live) {}

std::string FragmentPrinter::fixed(double value, int decimals) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string FragmentPrinter::clock(int64_t sample) {
    // The cast drops the fraction of a second. Hours are not wrapped at 24: 3725 s gives 01:02:05
    // and 90000 s gives 25:00:00.
    const auto seconds = static_cast<long long>(static_cast<double>(sample) / sampleRate);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

std::string FragmentPrinter::shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\t') {
            out.push_back(c);
        } else if (byte < 32 || byte == 127) {
            out.push_back('^');
            // Flipping bit 6 gives the caret letter: 27 (escape) becomes ^[ and 127 becomes ^?.
            out.push_back(static_cast<char>(byte ^ 0x40));
        } else if (byte >= 128 && byte < 160) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FragmentPrinter::json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 32 || byte >= 127) {
            // Bytes outside ASCII are not UTF-8 here: each stands for the character of its value.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string FragmentPrinter::record(const TextFragment& fragment) const {
    char baud[16];
    // Without a precision, to_chars writes the shortest digits that read back as the same value.
    auto end = std::to_chars(baud, baud + sizeof baud, fragment.mode.baud()).ptr;
    std::string text = "{";
    if (live) {
        text += "\"signal\":" + std::to_string(fragment.signal) + ",";
        if (fragment.partial) {
            text += "\"partial\":true,";
        }
    }
    return text + "\"start\":" + fixed(fragment.start / sampleRate, 3) +
           ",\"end\":" + fixed(fragment.end / sampleRate, 3) +
           ",\"frequency\":" + fixed(fragment.frequency, 2) + ",\"mode\":\"" +
           fragment.mode.name() + "\",\"baud\":" + std::string(baud, end) +
           ",\"snr\":" + (std::isfinite(fragment.snr) ? fixed(fragment.snr, 1) : "null") +
           ",\"text\":" + json(fragment.text) + "}\n";
}

std::string FragmentPrinter::line(const TextFragment& fragment) const {
    // Padded to the longest name, QPSK125R, and a blank.
    const std::string mode = fragment.mode.name();
    std::string text =
        clock(fragment.start) + " " + padded(fixed(fragment.frequency, 1), 6) + " Hz " + mode;
    // Pads to nine columns, so that what follows lines up; a longer name still gets one blank.
    text.append(mode.size() < 9 ? 9 - mode.size() : 1, ' ');
    if (format == Format::Verbose) {
        std::string snr = "?";
        if (std::isfinite(fragment.snr)) {
            snr = fixed(fragment.snr, 1);
            if (fragment.snr >= 0.0) {
                snr.insert(snr.begin(), '+');
            }
        }
        // Five columns hold a sign, two digits, the point and one decimal, as in +12.3.
        text += padded(snr, 5) + " dB  ";
    }
    return text + (terminal ? shown(fragment.text) : fragment.text);
}

void FragmentPrinter::print(const TextFragment& fragment) {
    if (format == Format::Json) {
        write(record(fragment));
        return;
    }
    // Without a terminal the erase sequence below would end up in the output as plain bytes.
    if (fragment.partial && !terminal) {
        return;
    }
    // Carriage return, then erase to the end of the line. The partial line was written without a
    // newline, so the cursor still stands on it.
    std::string text = drawn.text.empty() ? "" : "\r\033[K";
    if (fragment.partial) {
        drawn = fragment;
        if (drawn.text.size() > drawnCharacters) {
            // Cuts from the front, so the newest characters stay visible: of 60, the first 10 go.
            drawn.text.erase(0, drawn.text.size() - drawnCharacters);
        }
        write(text + line(drawn));
        return;
    }
    text += line(fragment) + "\n";
    // The final line replaces the drawn one only if that began no later than this fragment ends. A
    // partial line of the same signal starting after it belongs to later text and is kept.
    if (!drawn.text.empty() && drawn.signal == fragment.signal && drawn.start <= fragment.end) {
        drawn = TextFragment{};
    }
    if (!drawn.text.empty()) {
        text += line(drawn);
    }
    write(text);
}

void FragmentPrinter::clearPartial() {
    if (!drawn.text.empty()) {
        // Only print() on a terminal fills this, so for JSON or a plain file nothing is written
        // here.
        drawn = TextFragment{};
        write("\r\033[K");
    }
}

void FragmentPrinter::write(const std::string& text) {
    // fwrite may only fill the stream's buffer, so a full disk can first show up in the flush;
    // both results are checked.
    if (std::fwrite(text.data(), 1, text.size(), output) != text.size() ||
        std::fflush(output) != 0) {
        throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
    }
}

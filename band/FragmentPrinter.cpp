#include "band/FragmentPrinter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/ModeProfile.h"

namespace {

constexpr double sampleRate = ModeProfile::sampleRate;

std::string formatted(const char* format, double a, double b = 0.0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

FragmentPrinter::FragmentPrinter(std::FILE* output, Format format, bool terminal)
    : output(output), format(format), terminal(terminal) {}

std::string FragmentPrinter::clock(int64_t sample) {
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

void FragmentPrinter::print(const TextFragment& fragment) {
    std::string line;
    if (format == Format::Json) {
        line = "{\"start\":" + formatted("%.3f", fragment.start / sampleRate) +
               ",\"end\":" + formatted("%.3f", fragment.end / sampleRate) +
               ",\"frequency\":" + formatted("%.2f", fragment.frequency) + ",\"mode\":\"" +
               fragment.mode.name() + "\",\"baud\":" + formatted("%g", fragment.mode.baud()) +
               ",\"snr\":" + formatted("%.1f", fragment.snr) + ",\"text\":" + json(fragment.text) +
               "}\n";
    } else {
        // Padded to the longest name, QPSK125R, and a blank.
        const std::string mode = fragment.mode.name();
        line = clock(fragment.start) + formatted(" %6.1f Hz ", fragment.frequency) + mode;
        line.append(mode.size() < 9 ? 9 - mode.size() : 1, ' ');
        if (format == Format::Verbose) {
            line += formatted("%+5.1f dB  ", fragment.snr);
        }
        line += (terminal ? shown(fragment.text) : fragment.text) + "\n";
    }
    if (std::fwrite(line.data(), 1, line.size(), output) != line.size() ||
        std::fflush(output) != 0) {
        throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
    }
}

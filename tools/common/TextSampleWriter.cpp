/*
 * Turns samples into decimal lines gathered in memory and hands them to the stream in large
 * pieces. Call flush() after the last write: the destructor also writes what remains, but drops
 * any error.
 */
#include "tools/common/TextSampleWriter.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t flushThreshold = 65536;  // bytes of text gathered before a write
constexpr size_t longestLine = 7;         // "-32768\n"

}  // namespace

TextSampleWriter::TextSampleWriter(std::FILE* stream) : stream(stream) {
    // Size is checked after each line, so text peaks at 65535 + 7 bytes and never outgrows this
    // reservation.
    text.reserve(flushThreshold + longestLine);
}

TextSampleWriter::~TextSampleWriter() {
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stream);
    }
}

void TextSampleWriter::write(std::span<const int16_t> samples) {
    char line[longestLine];
    for (int16_t sample : samples) {
        char* end = std::to_chars(line, line + longestLine, sample).ptr;
        *end++ = '\n';
        text.insert(text.end(), line, end);
        if (text.size() >= flushThreshold) {
            flush();
        }
    }
}

void TextSampleWriter::flush() {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
        throw std::runtime_error(std::string("cannot write samples: ") + std::strerror(errno));
    }
    text.clear();
}

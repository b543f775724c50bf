/*
 * Passes samples one at a time to a line writer. flush() throws when the writing fails, while the
 * destructor ignores the result, so a caller that needs the error calls flush() first.
 */
#include "io/TextSampleWriter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

TextSampleWriter::TextSampleWriter(std::FILE* stream) : lines(stream) {}

TextSampleWriter::~TextSampleWriter() {
    lines.flush();
}

void TextSampleWriter::write(std::span<const int16_t> samples) {
    for (int16_t sample : samples) {
        lines.write(sample);
    }
}

void TextSampleWriter::flush() {
    if (!lines.flush()) {
        throw std::runtime_error(std::string("cannot write samples: ") + std::strerror(errno));
    }
}

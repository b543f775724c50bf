/*
 * Fills a block with one parsed sample after another. When the lines run out early, the stream's
 * error flag separates a failed read from the end.
 */
#include "tools/common/TextSampleReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

TextSampleReader::TextSampleReader(std::FILE* stream) : stream(stream), lines(stream) {}

size_t TextSampleReader::read(std::span<int16_t> block) {
    size_t stored = 0;
    while (stored < block.size() && lines.next(block[stored])) {
        ++stored;
    }
    if (stored < block.size() && std::ferror(stream)) {
        throw std::runtime_error(std::string("cannot read samples: ") + std::strerror(errno));
    }
    return stored;
}

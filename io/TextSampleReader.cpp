/*
 * Parses each line straight into its place in the block. A block left short means the end of the
 * stream or a read error, and ferror tells the two apart.
 */
#include "io/TextSampleReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

TextSampleReader::TextSampleReader(std::FILE* stream, std::string name)
    : stream(stream), name(std::move(name)), lines(stream) {}

size_t TextSampleReader::read(std::span<int16_t> block) {
    size_t stored = 0;
    while (stored < block.size() && lines.next(block[stored])) {
        ++stored;
    }
    if (stored < block.size() && std::ferror(stream)) {
        throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    }
    return stored;
}

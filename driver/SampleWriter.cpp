#include "driver/SampleWriter.h"

#include <charconv>

SampleWriter::SampleWriter(std::FILE* output, size_t blockSize)
    : file(output), buffer(blockSize < maxLine ? maxLine : blockSize) {}

bool SampleWriter::flush() {
    if (end > 0 && std::fwrite(buffer.data(), 1, end, file) != end) {
        writeFailed = true;
    }
    end = 0;
    return !writeFailed;
}

size_t SampleWriter::format(int16_t sample, char* out) {
    char* last = std::to_chars(out, out + maxLine, sample).ptr;
    *last = '\n';
    return static_cast<size_t>(last - out) + 1;
}

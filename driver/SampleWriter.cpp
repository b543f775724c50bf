/*
 * Sizes and empties the block buffer in which sample lines collect.
 */
#include "driver/SampleWriter.h"

#include <algorithm>

SampleWriter::SampleWriter(std::FILE* output, size_t blockSize)
    : file(output),
      buffer(std::max(blockSize, formatSpace)),
      next(buffer.data()),
      flushMark(buffer.data() + buffer.size() - formatSpace) {}

bool SampleWriter::flush() {
    auto length = static_cast<size_t>(next - buffer.data());
    if (length > 0 && std::fwrite(buffer.data(), 1, length, file) != length) {
        writeFailed = true;
    }
    // Rewinds after a failed write too, so that later lines have room; writeFailed keeps the
    // failure.
    next = buffer.data();
    return !writeFailed;
}

/*
 * Collects sample lines in a block buffer, copying each from a table shared by all writers. No
 * destructor flushes, so the last lines need a final flush().
 */
#include "driver/SampleWriter.h"

#include <algorithm>
#include <charconv>

// The minimum size keeps flushMark inside the buffer; at exactly formatSpace bytes, every write
// after the first flushes beforehand.
SampleWriter::SampleWriter(std::FILE* output, size_t blockSize)
    : file(output),
      lines(lineTable()),
      buffer(std::max(blockSize, formatSpace)),
      next(buffer.data()),
      flushMark(buffer.data() + buffer.size() - formatSpace) {}

const SampleWriter::LineText* SampleWriter::lineTable() {
    static const std::vector<LineText> table = [] {
        std::vector<LineText> lines(largestMagnitude + 1);
        for (size_t magnitude = 0; magnitude <= largestMagnitude; ++magnitude) {
            LineText& line = lines[magnitude];
            char* end = std::to_chars(line.data(), line.data() + line.size(),
                                      static_cast<unsigned>(magnitude))
                            .ptr;
            *end++ = '\n';
            // The longest entry, "32768\n", fills 6 of the 8 bytes, which leaves the last one
            // free.
            line.back() = static_cast<char>(end - line.data());
        }
        return lines;
    }();
    return table.data();
}

bool SampleWriter::flush() {
    auto length = static_cast<size_t>(next - buffer.data());
    // After a failure nothing more is written: the output is lost already.
    if (length > 0 && !writeFailed && std::fwrite(buffer.data(), 1, length, file) != length) {
        writeFailed = true;
    }
    // Emptied even after a failure, so that write() finds room again.
    next = buffer.data();
    return !writeFailed;
}

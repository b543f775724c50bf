#include "driver/SampleWriter.h"

SampleWriter::SampleWriter(std::FILE* output, size_t blockSize)
    : file(output), buffer(blockSize < maxLine ? maxLine : blockSize) {}

bool SampleWriter::flush() {
    if (end > 0 && std::fwrite(buffer.data(), 1, end, file) != end) {
        writeFailed = true;
    }
    end = 0;
    return !writeFailed;
}

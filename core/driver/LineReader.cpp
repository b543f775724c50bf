#include "driver/LineReader.h"

LineReader::LineReader(std::FILE* input, size_t blockSize)
    : file(input), buffer(std::max(blockSize, 2 * maxPiece)) {}

void LineReader::refill() {
    // Keep the unread tail (shorter than one piece) at the front, then fill up behind it.
    size_t kept = end - begin;
    std::memmove(buffer.data(), buffer.data() + begin, kept);
    begin = 0;
    size_t wanted = buffer.size() - kept;
    size_t got = std::fread(buffer.data() + kept, 1, wanted, file);
    end = kept + got;
    // fread delivers less than asked only at the end of the file or on a read error.
    atEnd = got < wanted;
}

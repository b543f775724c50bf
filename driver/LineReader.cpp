#include "driver/LineReader.h"

#include <algorithm>
#include <cstring>

LineReader::LineReader(std::FILE* input, size_t blockSize)
    : file(input), buffer(std::max(blockSize, 2 * maxPiece)) {}

bool LineReader::next(std::string_view& piece) {
    if (end - begin < maxPiece && !atEnd) {
        refill();
    }
    if (begin == end) {
        return false;
    }
    size_t available = std::min(end - begin, maxPiece);
    const char* start = buffer.data() + begin;
    const void* lineFeed = std::memchr(start, '\n', available);
    size_t length = lineFeed != nullptr
                        ? static_cast<size_t>(static_cast<const char*>(lineFeed) - start) + 1
                        : available;
    piece = std::string_view(start, length);
    begin += length;
    return true;
}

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

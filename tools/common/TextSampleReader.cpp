#include "tools/common/TextSampleReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t bufferSize = 65536;  // bytes read from the stream at a time

}  // namespace

TextSampleReader::TextSampleReader(std::FILE* stream) : stream(stream), buffer(bufferSize) {}

size_t TextSampleReader::read(std::span<int16_t> block) {
    size_t stored = 0;
    while (stored < block.size()) {
        if (bufferPosition == bufferEnd && !refill()) {
            if (lineStarted) {
                block[stored++] = lineValue();
                resetLine();
            }
            break;
        }
        char c = buffer[bufferPosition++];
        if (c == '\n') {
            block[stored++] = lineValue();
            resetLine();
        } else {
            consume(c);
        }
    }
    return stored;
}

bool TextSampleReader::refill() {
    bufferPosition = 0;
    bufferEnd = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (bufferEnd == 0 && std::ferror(stream)) {
        throw std::runtime_error(std::string("cannot read samples: ") + std::strerror(errno));
    }
    return bufferEnd > 0;
}

void TextSampleReader::resetLine() {
    state = LineState::Leading;
    negative = false;
    lineStarted = false;
    magnitude = 0;
}

int16_t TextSampleReader::lineValue() const {
    uint32_t value = negative ? 0u - magnitude : magnitude;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void TextSampleReader::consume(char c) {
    lineStarted = true;
    bool digit = c >= '0' && c <= '9';
    switch (state) {
        case LineState::Leading:
            if (c == ' ' || c == '\t') {
                return;
            }
            if (c == '+' || c == '-') {
                negative = c == '-';
                state = LineState::AfterSign;
                return;
            }
            [[fallthrough]];
        case LineState::AfterSign:
        case LineState::Digits:
            if (digit) {
                magnitude = (magnitude * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
                state = LineState::Digits;
            } else {
                state = LineState::Ignored;
            }
            return;
        case LineState::Ignored:
            return;
    }
}

#include "decode/TextSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// True for what a terminal would act on rather than show: the control characters other than
// backspace, tab, line feed and carriage return, delete, and the eight-bit controls 128..159.
bool steersTerminal(unsigned char byte) {
    bool control = byte < 0x20 && byte != '\b' && byte != '\t' && byte != '\n' && byte != '\r';
    return control || byte == 0x7F || (byte >= 0x80 && byte < 0xA0);
}

// Writes the visible form of such a byte at `shown` (room for 4); returns its length.
size_t showControl(unsigned char byte, char* shown) {
    if (byte < 0x80) {
        shown[0] = '^';
        shown[1] = static_cast<char>(byte ^ 0x40);  // 0x1B gives '[', 0x7F gives '?'
        return 2;
    }
    static constexpr char digits[] = "0123456789abcdef";
    shown[0] = '\\';
    shown[1] = 'x';
    shown[2] = digits[byte >> 4];
    shown[3] = digits[byte & 0xF];
    return 4;
}

// write(2) until everything is out; async-signal-safe.
bool writeAll(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

TextSink::TextSink(std::FILE* stream)
    : out(stream),
      descriptor(fileno(stream)),
      terminal(isatty(descriptor) == 1),
      cleanup(writeHeld, this) {}

void TextSink::putChar(int16_t index) {
    auto byte = static_cast<unsigned char>(index & 0xFF);
    if (terminal && steersTerminal(byte)) {
        char shown[4];
        append(shown, showControl(byte, shown));
        return;
    }
    char plain = static_cast<char>(byte);
    append(&plain, 1);
}

void TextSink::showSymbol(int32_t q, int32_t i) {
    latestI = i;
    latestQ = q;
}

bool TextSink::flush() {
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        writeFailed = true;
    }
    if (held.load(std::memory_order_relaxed) > 0) {
        // A signal meanwhile would write the same text a second time.
        SignalCleanup::Deferral deferral;
        if (!writeFailed && !writeAll(descriptor, buffer.data(), held.load())) {
            writeFailed = true;
        }
        held.store(0, std::memory_order_relaxed);
    }
    return !writeFailed;
}

void TextSink::append(const char* bytes, size_t count) {
    size_t used = held.load(std::memory_order_relaxed);
    if (used + count > buffer.size()) {
        flush();
        used = 0;
    }
    if (writeFailed) {
        return;
    }
    std::memcpy(buffer.data() + used, bytes, count);
    // The bytes are in place before the count that lets a signal handler write them grows.
    std::atomic_signal_fence(std::memory_order_release);
    held.store(used + count, std::memory_order_relaxed);
}

void TextSink::writeHeld(void* sink) {
    auto* self = static_cast<TextSink*>(sink);
    size_t count = self->held.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    writeAll(self->descriptor, self->buffer.data(), count);
    self->held.store(0, std::memory_order_relaxed);
}

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/SignalCleanup.h"
#include "decode/CharSink.h"

// Prints each decoded character on the program's output stream.
//
// The text is held in a buffer of its own and written to the stream's file descriptor, so that
// a failed write is known at once and so that a signal that ends the program (SIGINT, SIGTERM,
// SIGHUP, ...: see SignalCleanup) still writes the text decoded so far before the program ends.
// flush() writes whatever the stream itself holds first: text and the messages printed on the
// stream keep their order as long as flush() is called before each message.
//
// When the output is not a terminal every byte goes out unchanged, the byte 0 and control
// characters included. On a terminal, decoded text must not be able to steer it: control
// characters other than line feed, carriage return, tab and backspace are shown in caret
// notation ("^[" for escape, "^?" for delete) and the bytes 128..159 as "\x9b".
class TextSink : public CharSink {
  public:
    static constexpr size_t capacity = 4096;  // bytes of text held before they are written

    explicit TextSink(std::FILE* stream = stdout);

    // Writes the low 8 bits of index as one byte (or its terminal form).
    void putChar(int16_t index) override;
    // Keeps the vector as the latest one.
    void showSymbol(int32_t q, int32_t i) override;

    // Writes what the stream holds, then the text held here; false once any write has failed.
    // After a failure the text is dropped.
    bool flush();
    bool failed() const { return writeFailed; }
    int32_t lastI() const { return latestI; }  // i of the latest symbol vector
    int32_t lastQ() const { return latestQ; }  // q of the latest symbol vector

  private:
    void append(const char* bytes, size_t count);
    // The signal action: writes the held text with write(2) alone.
    static void writeHeld(void* sink);

    std::FILE* out;
    int descriptor;  // of out
    bool terminal;   // out is a terminal
    bool writeFailed = false;
    int32_t latestI = 0;
    int32_t latestQ = 0;
    std::array<char, capacity> buffer;
    std::atomic<size_t> held{0};  // bytes of buffer not yet written
    SignalCleanup cleanup;
};

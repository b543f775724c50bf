#pragma once

#include <future>
#include <thread>

// Copies what is left of standard input, the bytes read to recognise it included, into a pipe
// whose reading end a reader opens as "/dev/fd/N": the sound-file library reads a pipe from its
// first byte. The copier thread runs until standard input ends or the pipe's readers are gone
// (its next write then fails), with every signal blocked so that they reach the reading thread.
// The relay waits for the copier when it goes, so that no thread outlives the input, on a
// reader's error as on a whole read; a copier still waiting on standard input after a moment
// (a live stream that has not ended) is left to end at its next bytes.
class StandardInputRelay {
  public:
    StandardInputRelay();
    ~StandardInputRelay();
    StandardInputRelay(const StandardInputRelay&) = delete;
    StandardInputRelay& operator=(const StandardInputRelay&) = delete;

    // The pipe's reading end, until released.
    int readEnd() const { return reading; }
    // Closes the relay's own reading end, once a reader holds a descriptor of its own.
    void releaseReadEnd();

  private:
    static void copyStandardInput(int out, std::promise<void> finished);

    int reading = -1;
    std::thread copier;
    std::future<void> copied;
};

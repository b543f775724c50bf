#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "io/InputSource.h"

// A file read ahead on a thread of its own, a few blocks at a time, while its reader works on
// the blocks before (parsing a waveform text file costs as much as the band's finder).
class ReadAhead {
  public:
    ReadAhead(InputSource& input, std::size_t blockSize);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // The next block (empty at the end of the input) and how much of the file had been read
    // with it; the reading's error once the blocks before it are taken.
    void next(std::vector<float>& block, std::optional<double>& fraction);

  private:
    static constexpr std::size_t depth = 4;  // blocks read ahead

    struct Block {
        std::vector<float> samples;
        std::optional<double> fraction;
    };

    void run();

    InputSource& input;
    std::size_t blockSize;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Block> ready;
    bool ended = false;
    bool stopped = false;
    std::exception_ptr failure;
    std::thread reader;  // last: started once the rest is ready
};

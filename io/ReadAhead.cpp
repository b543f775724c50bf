/*
 * Reads the input on a second thread and hands its blocks over through a short queue. One mutex
 * guards the queue and the ended, stopped and failure state, and one condition variable serves
 * both directions: run waits for room, next for a block or the end.
 */
#include "io/ReadAhead.h"

#include <utility>

ReadAhead::ReadAhead(InputSource& input, std::size_t blockSize)
    : input(input), blockSize(blockSize), reader([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // A read under way is finished first; run then sees stopped, drops that block and returns,
        // which lets join finish.
        stopped = true;
    }
    changed.notify_all();
    reader.join();
}

void ReadAhead::next(std::vector<float>& block, std::optional<double>& fraction) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return !ready.empty() || ended; });
    if (ready.empty()) {
        block.clear();
        // The failure and ended stay set, so a further call throws the same error again.
        if (failure) {
            std::rethrow_exception(failure);
        }
        return;
    }
    block = std::move(ready.front().samples);
    fraction = ready.front().fraction;
    ready.pop_front();
    changed.notify_all();
}

void ReadAhead::run() {
    try {
        while (true) {
            Block block;
            // Read outside the lock, so that next can take queued blocks meanwhile.
            input.read(block.samples, blockSize);
            block.fraction = input.fraction();
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready.size() < depth || stopped; });
            if (stopped) {
                return;
            }
            ended = block.samples.empty();
            if (!ended) {
                ready.push_back(std::move(block));
            }
            changed.notify_all();
            if (ended) {
                return;
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> guard(lock);
        failure = std::current_exception();
        ended = true;
        changed.notify_all();
    }
}

// The worker pool: every number of a round run once, also when tasks start rounds of their own,
// and a task's exception brought back to the round's caller with the pool still usable.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "band/WorkerPool.h"

namespace {

class WorkerPoolThreads : public testing::TestWithParam<unsigned> {};

TEST_P(WorkerPoolThreads, RunsEveryNumberOnceAlsoInRoundsStartedByTasks) {
    WorkerPool pool(GetParam());
    constexpr std::size_t outer = 12;
    constexpr std::size_t inner = 9;
    std::vector<std::atomic<int>> runs(outer * inner);
    for (int repeat = 0; repeat < 20; ++repeat) {
        pool.forEach(outer, [&](std::size_t a) {
            pool.forEach(inner, [&](std::size_t b) { ++runs[a * inner + b]; });
        });
    }
    for (const std::atomic<int>& count : runs) {
        EXPECT_EQ(count.load(), 20);
    }
}

TEST_P(WorkerPoolThreads, RethrowsATasksExceptionAndStaysUsable) {
    WorkerPool pool(GetParam());
    auto failing = [&](std::size_t a) {
        pool.forEach(4, [&](std::size_t b) {
            if (a == 2 && b == 3) {
                throw std::runtime_error("task 2.3");
            }
        });
    };
    EXPECT_THROW(pool.forEach(6, failing), std::runtime_error);
    std::atomic<int> runs = 0;
    pool.forEach(50, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs.load(), 50);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPoolThreads, testing::Values(1u, 3u, 8u));

}  // namespace

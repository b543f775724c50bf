// The worker pool: every number of a round run once, also when tasks start rounds of their own,
// and a task's exception brought back to the round's caller with the pool still usable; posted
// tasks all run, rounds of their own included, while the poster waits for what it needs, and
// help with others' rounds when they ask; a posted task's exception comes back to the one
// waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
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

TEST_P(WorkerPoolThreads, RunsEveryPostedTaskAndTheRoundsTheyStart) {
    WorkerPool pool(GetParam());
    constexpr std::size_t posted = 40;
    constexpr std::size_t inner = 7;
    std::vector<std::atomic<int>> runs(posted * inner);
    std::atomic<std::size_t> done = 0;
    for (std::size_t a = 0; a < posted; ++a) {
        pool.post(
            [&, a] {
                pool.forEach(inner, [&](std::size_t b) { ++runs[a * inner + b]; });
                ++done;
            },
            a % 3 == 0);
    }
    // Half of them first, then the rest: what is left runs on while the poster goes on.
    pool.runUntil([&] { return done.load() >= posted / 2; });
    pool.runUntil([&] { return done.load() == posted; });
    for (const std::atomic<int>& count : runs) {
        EXPECT_EQ(count.load(), 1);
    }
}

TEST(WorkerPool, RunsPostedTasksInTheOrderPostedOnOneThread) {
    WorkerPool pool(1);
    std::vector<int> order;
    for (int k = 0; k < 5; ++k) {
        pool.post([&, k] { order.push_back(k); }, k == 3);
    }
    EXPECT_TRUE(order.empty());  // nothing runs before the poster waits
    pool.runUntil([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 2, 4}));
}

TEST_P(WorkerPoolThreads, BringsAPostedTasksExceptionToTheOneWaiting) {
    WorkerPool pool(GetParam());
    pool.post([] { throw std::runtime_error("posted"); });
    EXPECT_THROW(pool.runUntil([] { return false; }), std::runtime_error);
    std::atomic<int> done = 0;
    pool.post([&] { ++done; });
    pool.runUntil([&] { return done.load() == 1; });
    EXPECT_EQ(done.load(), 1);
}

TEST_P(WorkerPoolThreads, APostedTaskHelpsWithTheRoundsOpenWhenItAsks) {
    WorkerPool pool(GetParam());
    std::atomic<bool> roundDone = false;
    std::atomic<int> posted = 0;
    // A long posted task that looks for rounds to help with now and then.
    pool.post([&] {
        while (!roundDone.load()) {
            pool.helpRounds();
            std::this_thread::yield();
        }
        ++posted;
    });
    std::vector<std::atomic<int>> runs(64);
    pool.forEach(runs.size(), [&](std::size_t k) { ++runs[k]; });
    roundDone = true;
    pool.runUntil([&] { return posted.load() == 1; });
    for (const std::atomic<int>& count : runs) {
        EXPECT_EQ(count.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPoolThreads, testing::Values(1u, 3u, 8u));

}  // namespace

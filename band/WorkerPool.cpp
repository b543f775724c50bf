/*
 * Shares numbered rounds and posted tasks between the calling threads and the helpers. One mutex
 * guards the list of open rounds, their counters and the posted queue; it is released only while a
 * task runs or a thread waits. Helpers and waiting callers find work through pick(), then run it
 * with runNext() or runPosted(), which return with the lock held again.
 */
#include "band/WorkerPool.h"

#include <algorithm>
#include <utility>

WorkerPool::WorkerPool(unsigned threads)
    : count(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {
    // Counting starts at 1 because the caller is one of the threads: a count of 4 starts 3
    // helpers.
    for (unsigned t = 1; t < count; ++t) {
        helpers.emplace_back([this](std::stop_token stop) { help(stop); });
    }
}

WorkerPool::~WorkerPool() {
    for (std::jthread& helper : helpers) {
        helper.request_stop();
    }
    opened.notify_all();
}

void WorkerPool::forEach(std::size_t taskCount, const std::function<void(std::size_t)>& task) {
    if (taskCount <= 1 || count == 1) {
        for (std::size_t k = 0; k < taskCount; ++k) {
            task(k);
        }
        return;
    }
    // The round lives on this stack frame, so the loop below may end only when no number is left
    // and each claimed one has completed.
    Round round{&task, taskCount};
    std::unique_lock<std::mutex> guard(lock);
    open.push_back(&round);
    openCount = open.size();
    // As many threads as can share the numbers beyond the caller's first.
    const std::size_t wanted = std::min<std::size_t>(taskCount - 1, helpers.size());
    // With 3 tasks and 8 helpers this wakes 2, the caller taking a number itself.
    for (std::size_t t = 0; t < wanted; ++t) {
        opened.notify_one();
    }
    returned.notify_all();  // a thread waiting for posted tasks may help too
    // Only numbers of rounds while waiting: a posted task would hold this round's end back.
    while (round.next < round.tasks || round.completed < round.claimed) {
        if (round.next < round.tasks) {
            runNext(round, guard);
        } else if (Round* other = pick()) {
            runNext(*other, guard);
        } else {
            round.done.wait(guard);
        }
    }
    std::erase(open, &round);
    openCount = open.size();
    if (round.failure) {
        std::rethrow_exception(round.failure);
    }
}

void WorkerPool::post(std::function<void()> task, bool first) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (first) {
            posted.push_front({std::move(task), true});
        } else {
            posted.push_back({std::move(task), false});
        }
    }
    opened.notify_one();
}

void WorkerPool::runUntil(const std::function<bool()>& done, bool urgentOnly) {
    std::unique_lock<std::mutex> guard(lock);
    // done() is called with the mutex held, so it must not call methods of the pool that lock it.
    while (!postedFailure && !done()) {
        if (Round* round = pick()) {
            // Tasks posted first are pushed to the front, so looking at the front one is enough.
            // Without helpers nobody else would run the others, so urgentOnly then gives way.
            runNext(*round, guard);
        } else if (!posted.empty() && (!urgentOnly || posted.front().first || helpers.empty())) {
            runPosted(guard);
        } else {
            returned.wait(guard);
        }
    }
    if (postedFailure) {
        std::rethrow_exception(std::exchange(postedFailure, nullptr));
    }
}

void WorkerPool::helpRounds() {
    // A stale count only delays help; the choice of a round is made under the lock.
    if (openCount.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::unique_lock<std::mutex> guard(lock);
    while (Round* round = pick()) {
        runNext(*round, guard);
    }
}

WorkerPool::Round* WorkerPool::pick() const {
    auto newest = std::find_if(open.rbegin(), open.rend(),
                               [](const Round* round) { return round->next < round->tasks; });
    return newest != open.rend() ? *newest : nullptr;
}

void WorkerPool::runNext(Round& round, std::unique_lock<std::mutex>& guard) {
    const std::size_t k = round.next++;
    ++round.claimed;
    guard.unlock();
    try {
        (*round.task)(k);
        guard.lock();
    } catch (...) {
        guard.lock();
        if (!round.failure) {
            round.failure = std::current_exception();
        }
        // Stops further claims, while claimed keeps the true number handed out: if one of 10 tasks
        // fails with 4 claimed, the round ends once completed reaches 4.
        round.next = round.tasks;
    }
    if (++round.completed == round.claimed && round.next >= round.tasks) {
        // Notified under the lock, so the owner cannot return and destroy the round, and done with
        // it, during the call.
        round.done.notify_one();
    }
}

void WorkerPool::runPosted(std::unique_lock<std::mutex>& guard) {
    std::function<void()> task = std::move(posted.front().task);
    posted.pop_front();
    guard.unlock();
    try {
        task();
        task = nullptr;  // what it holds goes before the waiters look
        guard.lock();
    } catch (...) {
        task = nullptr;
        guard.lock();
        if (!postedFailure) {
            postedFailure = std::current_exception();
        }
    }
    returned.notify_all();
}

void WorkerPool::help(std::stop_token stop) {
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        Round* round = nullptr;
        // The predicate also sets round. After a stop request the wait still returns true while
        // there is work to take, so a helper leaves only when it finds none.
        if (!opened.wait(guard, stop,
                         [&] { return (round = pick()) != nullptr || !posted.empty(); })) {
            return;
        }
        if (round != nullptr) {
            runNext(*round, guard);
        } else {
            runPosted(guard);
        }
    }
}

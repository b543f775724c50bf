#include "band/WorkerPool.h"

#include <algorithm>
#include <utility>

WorkerPool::WorkerPool(unsigned threads)
    : count(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {
    for (unsigned t = 1; t < count; ++t) {
        helpers.emplace_back([this](std::stop_token stop) { help(stop); });
    }
}

WorkerPool::~WorkerPool() {
    for (std::jthread& helper : helpers) {
        helper.request_stop();
    }
    started.notify_all();
}

void WorkerPool::forEach(std::size_t taskCount, const std::function<void(std::size_t)>& task) {
    std::lock_guard<std::mutex> turn(rounds);
    {
        std::lock_guard<std::mutex> guard(lock);
        current = &task;
        tasks = taskCount;
        next = 0;
        claimed = 0;
        completed = 0;
        failure = nullptr;
        ++round;
    }
    if (taskCount > 1) {
        started.notify_all();
    }
    work();
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [&] { return next >= tasks && completed == claimed; });
    current = nullptr;
    tasks = 0;
    next = 0;
    if (failure) {
        std::rethrow_exception(std::exchange(failure, nullptr));
    }
}

void WorkerPool::work() {
    std::unique_lock<std::mutex> guard(lock);
    while (next < tasks) {
        const std::size_t k = next++;
        ++claimed;
        const std::function<void(std::size_t)>& task = *current;
        guard.unlock();
        try {
            task(k);
            guard.lock();
        } catch (...) {
            guard.lock();
            if (!failure) {
                failure = std::current_exception();
            }
            next = tasks;
        }
        if (++completed == claimed && next >= tasks) {
            finished.notify_all();
        }
    }
}

void WorkerPool::help(std::stop_token stop) {
    unsigned seen = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!started.wait(guard, stop, [&] { return round != seen; })) {
                return;
            }
            seen = round;
        }
        work();
    }
}

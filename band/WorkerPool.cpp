#include "band/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

WorkerPool::WorkerPool(unsigned threads)
    : count(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {}

void WorkerPool::forEach(std::size_t tasks, const std::function<void(std::size_t)>& task) const {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (std::size_t k = next++; k < tasks; k = next++) {
            try {
                task(k);
            } catch (...) {
                std::lock_guard<std::mutex> guard(failureLock);
                if (!failure) {
                    failure = std::current_exception();
                }
                next = tasks;
            }
        }
    };
    std::vector<std::jthread> workers;
    const std::size_t helpers = std::min<std::size_t>(count, tasks);
    for (std::size_t t = 1; t < helpers; ++t) {
        workers.emplace_back(work);
    }
    work();
    workers.clear();  // joins every helper
    if (failure) {
        std::rethrow_exception(failure);
    }
}

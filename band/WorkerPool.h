#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs numbered tasks on a fixed number of threads: the calling thread and helpers started once,
// with the pool, and kept waiting between rounds, so that a round costs a wake-up rather than a
// thread start; a round ends when its tasks are done, whether or not every helper woke for it. Each
// thread takes the next unclaimed number until none is left, so the work spreads evenly whatever
// each task costs; a task's outcome must depend only on its number for the results not to depend on
// the scheduling. Rounds from several threads take turns.
class WorkerPool {
  public:
    // threads: 1 or more; 0 stands for one thread per core (at least 1).
    explicit WorkerPool(unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    unsigned threads() const { return count; }
    // Calls task(k) once for every k in 0 .. tasks - 1 and returns when all are done. The first
    // exception a task throws stops the handing out of numbers and is rethrown here.
    void forEach(std::size_t tasks, const std::function<void(std::size_t)>& task);

  private:
    void help(std::stop_token stop);
    // Takes numbers of the current round until none is left.
    void work();

    unsigned count;
    std::mutex rounds;  // one round at a time
    std::mutex lock;
    std::condition_variable_any started;
    std::condition_variable finished;
    const std::function<void(std::size_t)>* current = nullptr;
    std::size_t tasks = 0;
    std::size_t next = 0;       // the first number not yet claimed
    std::size_t claimed = 0;    // numbers handed out in the current round
    std::size_t completed = 0;  // of those, done
    unsigned round = 0;
    std::exception_ptr failure;
    std::vector<std::jthread> helpers;  // last: stopped and joined first
};

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs numbered tasks on a fixed number of threads: the calling thread and helpers started once,
// with the pool, and kept waiting between rounds, so that a round costs a wake-up rather than a
// thread start. Each thread takes the next unclaimed number until none is left, so the work
// spreads evenly whatever each task costs; a task's outcome must depend only on its number for
// the results not to depend on the scheduling. A task may start a round of its own (a signal's
// decoder running its chains side by side): a thread whose round's numbers are all claimed takes
// those of the other rounds open, the newest first, before it waits for its round's last tasks;
// only its own round's end wakes it then. Rounds from several threads run at once.
//
// Tasks may also be posted, to run in the order posted on whichever thread is free while the
// poster goes on; the numbers of open rounds come first, being parts of tasks already running.
// A thread waits for posted work with runUntil(), which runs posted tasks and numbers itself
// meanwhile.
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
    // Queues a task and returns at once (first: ahead of those queued already). With a single
    // thread it runs only within runUntil().
    void post(std::function<void()> task, bool first = false);
    // Runs posted tasks and open rounds' numbers on the calling thread until done() holds, and
    // waits when there are none. done() is called under the pool's lock, whenever a posted
    // task has returned; what it reads must have been written by posted tasks (before they
    // return) or by the calling thread. The first exception a posted task threw (and not yet
    // rethrown) is rethrown here, as soon as it is caught. urgentOnly: of the posted tasks only
    // those posted first, so that the caller goes on as soon as done() holds rather than after
    // some long task, while helping with what it waits for.
    void runUntil(const std::function<bool()>& done, bool urgentOnly = false);
    // Runs the numbers of the rounds open, if any, on the calling thread: a long posted task
    // may call it now and then, so that the parts of another's round wait no longer.
    void helpRounds();

  private:
    struct Round {
        const std::function<void(std::size_t)>* task;
        std::size_t tasks;
        std::size_t next = 0;       // the first number not yet claimed
        std::size_t claimed = 0;    // numbers handed out
        std::size_t completed = 0;  // of those, done
        std::exception_ptr failure{};
        std::condition_variable done{};  // its last task completed
    };

    void help(std::stop_token stop);
    // The newest open round with a number left, or none.
    Round* pick() const;
    // Claims the next number of a round and runs its task, the lock released meanwhile.
    void runNext(Round& round, std::unique_lock<std::mutex>& guard);
    // Takes the first posted task and runs it, the lock released meanwhile.
    void runPosted(std::unique_lock<std::mutex>& guard);

    unsigned count;
    std::mutex lock;
    std::condition_variable_any opened;  // a round opened or a task was posted: work to take
    std::condition_variable returned;    // a posted task returned, or a round opened
    std::vector<Round*> open;            // rounds with numbers left, in the order they were opened
    std::atomic<std::size_t> openCount = 0;  // open.size(), to look at without the lock
    struct Posted {
        std::function<void()> task;
        bool first;
    };
    std::deque<Posted> posted;           // not yet taken
    std::exception_ptr postedFailure{};  // the first a posted task threw, not yet rethrown
    std::vector<std::jthread> helpers;   // last: stopped and joined first
};

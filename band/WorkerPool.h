#pragma once

#include <cstddef>
#include <functional>

// Runs numbered tasks on a fixed number of threads. Each thread takes the next unclaimed number
// until none is left, so the work spreads evenly whatever each task costs; a task's outcome must
// depend only on its number for the results not to depend on the scheduling.
class WorkerPool {
  public:
    // threads: 1 or more; 0 stands for one thread per core (at least 1).
    explicit WorkerPool(unsigned threads);

    unsigned threads() const { return count; }
    // Calls task(k) once for every k in 0 .. tasks - 1 and returns when all are done. The first
    // exception a task throws stops the handing out of numbers and is rethrown here.
    void forEach(std::size_t tasks, const std::function<void(std::size_t)>& task) const;

  private:
    unsigned count;
};

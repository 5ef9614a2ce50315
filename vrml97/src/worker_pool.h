// Threads for the bulk of a large world: the pieces of one long number array are converted at
// the same time. The pool starts its threads on first use, so a small world never starts one,
// and joins them when it is destroyed (at the end of the load).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vrml97::detail {

class WorkerPool {
 public:
  // `threads` counts the caller: a pool of 1 (or 0) runs every task on the calling thread.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return m_threads; }
  // Runs task(0) ... task(count - 1) on the pool's threads and the caller, and returns when all
  // are done. Tasks must not throw.
  void run(unsigned count, const std::function<void(unsigned)>& task);

 private:
  void start();
  void work();
  // Takes and runs tasks of the current batch until none is left.
  void drain();

  unsigned m_threads;
  std::vector<std::thread> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_wake;  // a batch is ready, or the pool closes
  std::condition_variable m_done;  // the last task of a batch finished
  const std::function<void(unsigned)>* m_task = nullptr;
  unsigned m_count = 0;       // tasks in the current batch
  unsigned m_next = 0;        // next task to hand out
  unsigned m_unfinished = 0;  // tasks handed out or waiting, not yet finished
  unsigned long m_batch = 0;  // batches started, so a worker sees each one once
  bool m_closing = false;
};

}  // namespace vrml97::detail

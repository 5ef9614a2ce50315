/*
 * Spreads numbered tasks over the caller and a fixed set of threads. run publishes a batch under
 * m_mutex, wakes the workers, takes tasks itself through drain and waits for m_unfinished to reach
 * 0. The mutex guards the batch's counters but is released while a task runs.
 */
#include "worker_pool.h"

namespace vrml97::detail {

WorkerPool::WorkerPool(unsigned threads) : m_threads(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void WorkerPool::start() {
  m_workers.reserve(m_threads - 1);
  try {
    for (unsigned i = 1; i < m_threads; ++i) m_workers.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started (and the caller) do the work.
  }
}

void WorkerPool::run(unsigned count, const std::function<void(unsigned)>& task) {
  if (count == 0) return;
  if (m_threads > 1 && m_workers.empty()) start();
  if (count == 1 || m_workers.empty()) {
    for (unsigned i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_unfinished = count;
    ++m_batch;
  }
  m_wake.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(m_mutex);
  // The task belongs to the caller of run, so no worker may still be using it when run returns.
  m_done.wait(lock, [this] { return m_unfinished == 0; });
  m_task = nullptr;
}

void WorkerPool::drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_next < m_count) {
    unsigned i = m_next++;
    const std::function<void(unsigned)>* task = m_task;
    lock.unlock();
    (*task)(i);
    lock.lock();
    if (--m_unfinished == 0) m_done.notify_one();
  }
}

void WorkerPool::work() {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Comparing batch numbers lets a worker that missed the notify, or is only just starting,
      // still see the batch.
      m_wake.wait(lock, [&] { return m_closing || m_batch != seen; });
      if (m_closing) return;
      seen = m_batch;
    }
    drain();
  }
}

}  // namespace vrml97::detail

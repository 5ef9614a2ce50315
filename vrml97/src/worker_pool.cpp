#include "worker_pool.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <sched.h>

namespace vrml97::detail {

unsigned WorkerPool::configured_threads() {
  if (const char* env = std::getenv("PEL_THREADS"); env != nullptr && *env != 0) {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(env, env + std::strlen(env), n);
    if (ec == std::errc() && *end == 0 && n >= 1) return n < kMaxThreads ? n : kMaxThreads;
  }
  unsigned n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return n < kMaxThreads ? n : kMaxThreads;
}

WorkerPool::WorkerPool(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::start() {
  workers_.reserve(threads_ - 1);
  try {
    for (unsigned i = 1; i < threads_; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started (and the caller) do the work.
  }
}

void WorkerPool::run(unsigned count, const std::function<void(unsigned)>& task) {
  if (count == 0) return;
  if (threads_ > 1 && workers_.empty()) start();
  if (count == 1 || workers_.empty()) {
    for (unsigned i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    ++batch_;
  }
  wake_.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return unfinished_ == 0; });
  task_ = nullptr;
}

void WorkerPool::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < count_) {
    unsigned i = next_++;
    const std::function<void(unsigned)>* task = task_;
    lock.unlock();
    (*task)(i);
    lock.lock();
    if (--unfinished_ == 0) done_.notify_one();
  }
}

void WorkerPool::work() {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || batch_ != seen; });
      if (closing_) return;
      seen = batch_;
    }
    drain();
  }
}

}  // namespace vrml97::detail

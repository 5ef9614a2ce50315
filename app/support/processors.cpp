/*
 * Finds how many cores this process may run on and shares them among worlds loaded at the same
 * time, unless the environment sets the thread count.
 */
#include "processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

int default_jobs() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

unsigned load_threads(std::size_t at_once) {
  if (const char* env = std::getenv("PEL_THREADS"); env != nullptr && *env != 0) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(env, env + std::strlen(env), n);
    if (ec == std::errc() && *end == 0 && n >= 1) return n;
  }
  // With 8 cores, 3 worlds get 2 threads each; 16 worlds give 0, which the clamp raises to 1.
  const std::size_t share = std::size_t(default_jobs()) / std::max<std::size_t>(1, at_once);
  return unsigned(std::clamp<std::size_t>(share, 1, 1024));
}

// The parser kit's load options in the benchmarks: PEL_THREADS threads when it is set to a whole
// number from 1 up (as pelvrml reads it, so that a table can run both side by side), else the
// processors this process may use.
#pragma once

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "vrml97/vrml97.h"

inline unsigned bench_threads() {
  if (const char* env = std::getenv("PEL_THREADS"); env != nullptr && *env != 0) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(env, env + std::strlen(env), n);
    if (ec == std::errc() && *end == 0 && n >= 1) return n;
  }
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1u;
}

inline vrml97::LoadOptions bench_load_options() {
  vrml97::LoadOptions options;
  options.threads = bench_threads();
  return options;
}

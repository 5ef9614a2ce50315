// The parser kit's load options in the benchmarks: the threads pelvrml gives one world
// (load_threads: PEL_THREADS when it is set to a whole number from 1 up, else the processors
// this process may use), so that a table can run both side by side.
#pragma once

#include "processors.h"
#include "vrml97/vrml97.h"

inline vrml97::LoadOptions bench_load_options() {
  vrml97::LoadOptions options;
  options.threads = load_threads(1);
  return options;
}

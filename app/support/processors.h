// The processors pelvrml's work may take: the cores of this process, and the parser kit's
// threads for a world (the benchmarks take theirs from here too).
#pragma once

#include <cstddef>

// Processes a batch runs at once by default: the cores this process may use (its affinity
// mask; else those online; at least one).
int default_jobs();

// Threads the parser kit may use for the load of one world, when `at_once` worlds are loaded
// at the same time: PEL_THREADS when it is a whole number from 1 up, else the cores this
// process may use shared among them (at least one each).
unsigned load_threads(std::size_t at_once);

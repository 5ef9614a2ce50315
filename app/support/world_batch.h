// Many worlds at once: the files and folders a user names, walked for world files, each
// world handled in a process of its own (the module's texture cache and identifiers are per
// process, so worlds never see each other's), a few at a time, with one progress bar for the
// batch and the outcomes reported in the order of the inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "processors.h"
#include "world_finder.h"

// The outcome of one world, sent from its process to the batch.
struct WorldOutcome {
  // `nothing`: the world holds nothing to convert (no scene); no failure, counted apart.
  enum class Kind { ok, warnings, failed, nothing };
  Kind kind = Kind::failed;
  std::string message;       // why it failed, or its first warning
  std::size_t warnings = 0;  // how many warnings
  std::string record;        // a machine-readable record (one JSON line), when asked for
};

// Runs `job(i)` for i from 0 to count - 1, each in a forked process with standard output and
// error sent to /dev/null, at most `jobs` at once (0: one per core). `report(i, outcome)` is
// called in order of i as soon as the outcomes up to i are in. A process that dies without an
// outcome (a crash, a kill) counts as failed with the reason. A signal that ends the process
// (stop_signals.h) stops the running processes, then the batch; the processes end with the
// batch however it ends. `progress(done, count)` is called as worlds finish.
using WorldJob = std::function<WorldOutcome(std::size_t index)>;
using WorldReport = std::function<void(std::size_t index, const WorldOutcome& outcome)>;
using BatchProgress = std::function<void(std::size_t done, std::size_t count)>;
void run_batch(std::size_t count, int jobs, const WorldJob& job, const WorldReport& report,
               const BatchProgress& progress);

// The memory limit of each world of a batch: `limit` when the user gave one (not 0), else the
// host's default shared among the processes that run at once, so that the batch as a whole
// stays within what one world alone could take.
std::uint64_t batch_memory_limit(std::uint64_t limit, int jobs, std::size_t worlds);

// The parser kit's threads (load_threads) for each world of a batch of `worlds` run `jobs` at once
// (0: one per core).
unsigned batch_load_threads(int jobs, std::size_t worlds);

// A batch command from its worlds to its exit status: names what could not be walked ("PATH:
// not walked: WHY"), runs the jobs (run_batch), shows one progress bar on standard error when
// that is a terminal, prints a line per world that failed ("PATH: failed: MESSAGE"), warned
// ("PATH: N warnings: FIRST") or held nothing to convert ("PATH: nothing to convert: WHY"), or
// with `records` each world's record, then the summary "12 files: 9 VERB, 2 with warnings,
// 1 failed (3.4 s)" followed by `summary_tail` (with `records`, all but the records on
// standard error, so that standard output holds the records alone); a world whose process gave
// no record (it crashed, it was killed) gets the one `failed_record(index, why)` makes. 1 when
// a world failed or a folder was not walked, else 0.
struct BatchRecords {
  std::function<std::string(std::size_t index, const std::string& why)> failed_record;
};
int run_world_batch(const FoundWorlds& found, int jobs, const WorldJob& job, const char* verb,
                    const BatchRecords* records, const std::string& summary_tail = "");

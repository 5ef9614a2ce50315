/*
 * Runs each world's job in a forked process and gathers the outcomes over pipes in one poll loop.
 * run_world_batch supplies the reporting and run_batch the processes: start forks a child,
 * run_child does the job and sends its encoded outcome, and the parent collects the bytes until
 * the pipe ends, reaps the child and decodes them. Outcomes that come early wait in a map, so that
 * reports follow the input order. A stopping signal is only noted at first; the top of the loop
 * acts on it, stopping and reaping the children before the batch ends itself.
 */
#include "world_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "PelSG.h"
#include "file_path.h"
#include "output_file.h"
#include "progress_display.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "terminal_text.h"
#include "text_format.h"

namespace {

// ---- what a process sends back: a kind, a count and two strings ----

void put_text(std::string& out, const std::string& text) {
  // The length goes first so that the text itself may hold colons, spaces or line ends: "a:b" is
  // sent as "3:a:b".
  out += std::to_string(text.size()) + ":" + text;
}

// Two warnings with the message "bad" and no record are sent as "1 2 3:bad0:".
std::string encode(const WorldOutcome& o) {
  std::string out = std::to_string(int(o.kind)) + " " + std::to_string(o.warnings) + " ";
  put_text(out, o.message);
  put_text(out, o.record);
  return out;
}

bool take_text(const std::string& in, std::size_t& at, std::string& text) {
  const std::size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  std::size_t n = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    n = n * 10 + std::size_t(in[i] - '0');
  }
  // A text cut short, as when the process died while sending, is refused here.
  if (colon + 1 + n > in.size()) return false;
  text = in.substr(colon + 1, n);
  at = colon + 1 + n;
  return true;
}

bool decode(const std::string& in, WorldOutcome& o) {
  int kind = 0;
  unsigned long long warnings = 0;
  int used = 0;
  // %n is not counted in sscanf's result, hence 2; the space before it skips the separator, so
  // `used` is where the first length begins. The upper bound relies on `nothing` being the last
  // Kind.
  if (std::sscanf(in.c_str(), "%d %llu %n", &kind, &warnings, &used) != 2 || kind < 0 ||
      kind > int(WorldOutcome::Kind::nothing))
    return false;
  std::size_t at = std::size_t(used);
  o.kind = WorldOutcome::Kind(kind);
  o.warnings = std::size_t(warnings);
  return take_text(in, at, o.message) && take_text(in, at, o.record);
}

// An error just ends the sending: decode then finds the outcome incomplete, and the parent reports
// a failure.
void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

// ---- the processes ----

struct Running {
  pid_t pid;
  int fd;
  std::size_t index;
  // What the pipe has given so far; one read may bring only a part, so it is decoded once the pipe
  // has ended.
  std::string data;
};

[[noreturn]] void run_child(const WorldJob& job, std::size_t index, int fd, pid_t batch) {
  stop_signals::in_batch_child(batch);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  WorldOutcome outcome;
  try {
    outcome = job(index);
  } catch (const std::bad_alloc&) {
    outcome = WorldOutcome{};
    outcome.message = "ran out of memory";
  } catch (...) {
    outcome = WorldOutcome{};
    outcome.message = "failed unexpectedly";
  }
  write_all(fd, encode(outcome));
  close(fd);
  // No destructors of the parent's objects, no flush of its buffers: they are the parent's.
  _exit(0);
}

WorldOutcome outcome_of(const Running& r, int wait_status) {
  WorldOutcome o;
  if (decode(r.data, o)) return o;
  // A failed decode may already have set the kind and the message, so both are set anew. The
  // record is filled last and is still empty, which makes run_world_batch ask for a failed_record.
  o.kind = WorldOutcome::Kind::failed;
  if (WIFSIGNALED(wait_status)) {
    const int s = WTERMSIG(wait_status);
    o.message = std::string(s == SIGKILL ? "killed" : "crashed") + " (signal " + std::to_string(s) +
                ", " + strsignal(s) + ")";
  } else {
    o.message =
        "stopped without a result (exit status " + std::to_string(WEXITSTATUS(wait_status)) + ")";
  }
  return o;
}

bool start(const WorldJob& job, std::size_t index, std::vector<Running>& running,
           WorldOutcome& failure) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failure.message = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  // Nothing buffered may be written twice, once by each process.
  standard_output::flush();
  std::fflush(nullptr);
  // Taken before the fork, so that the child can compare it with its parent's id and notice a
  // batch that ended in between.
  const pid_t batch = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    failure.message = std::string("cannot start a process: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    run_child(job, index, fds[1], batch);
  }
  // Closed before the next fork: a write end still open here or inherited by a later child would
  // keep this pipe from ending when its own child exits.
  close(fds[1]);
  running.push_back({pid, fds[0], index, {}});
  return true;
}

// Signals all the processes before waiting for the first, so that they clean up side by side. The
// wait has no time limit.
void stop_all(std::vector<Running>& running, int signal_number) {
  for (const Running& r : running) kill(r.pid, signal_number);
  for (const Running& r : running) {
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(r.fd);
  }
  running.clear();
}

std::size_t worlds_at_once(int jobs, std::size_t worlds) {
  if (jobs <= 0) jobs = default_jobs();
  // Eight jobs for three worlds give 3. No worlds give 1, which keeps the division in
  // batch_memory_limit from dividing by zero.
  return std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(jobs), worlds));
}

}  // namespace

std::uint64_t batch_memory_limit(std::uint64_t limit, int jobs, std::size_t worlds) {
  if (limit != 0) return limit;
  return sglModelLoader::GetIOMemoryLimit() / worlds_at_once(jobs, worlds);
}

unsigned batch_load_threads(int jobs, std::size_t worlds) {
  return load_threads(worlds_at_once(jobs, worlds));
}

void run_batch(std::size_t count, int jobs, const WorldJob& job, const WorldReport& report,
               const BatchProgress& progress) {
  if (jobs <= 0) jobs = default_jobs();
  const stop_signals::BatchSignals signals;
  // Outcomes not yet reported because an earlier world is still running.
  std::map<std::size_t, WorldOutcome> finished;
  std::vector<Running> running;
  std::size_t next = 0, reported = 0, done = 0;
  auto finish = [&](std::size_t index, WorldOutcome o) {
    finished[index] = std::move(o);
    ++done;
    if (progress) progress(done, count);
    // Reports as far as the outcomes have no gap: if worlds 1 and 2 end before world 0, both are
    // held, and the end of world 0 reports all three.
    for (auto it = finished.find(reported); it != finished.end(); it = finished.find(reported)) {
      report(reported, it->second);
      finished.erase(it);
      ++reported;
    }
  };
  while (reported < count) {
    if (const int s = signals.noted()) {
      stop_all(running, s);
      stop_signals::end_by(s);
    }
    while (next < count && running.size() < std::size_t(jobs)) {
      WorldOutcome failure;
      const std::size_t index = next++;
      // A world whose process cannot be started is finished as failed at once, and the batch goes
      // on with the next.
      if (!start(job, index, running, failure)) finish(index, failure);
    }
    // With no descriptors the wait below would last until a signal came.
    if (running.empty()) continue;
    std::vector<pollfd> fds;
    fds.reserve(running.size());
    for (const Running& r : running) fds.push_back({r.fd, POLLIN, 0});
    if (signals.wait(fds.data(), fds.size()) < 0) continue;  // a signal: looked at above
    // Backwards, because erasing running[i] moves only the entries after it, which were already
    // handled; fds[i] and running[i] thus stay a pair.
    for (std::size_t i = fds.size(); i-- > 0;) {
      // A child that died without sending anything may raise POLLHUP alone; the read then returns
      // 0 and leads to its clean-up.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Running& r = running[i];
      char buf[65536];
      const ssize_t n = read(r.fd, buf, sizeof buf);
      if (n > 0) {
        r.data.append(buf, std::size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      close(r.fd);
      int status = 0;
      while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Moved out first, since `r` refers to the element that the erase removes.
      const Running gone = std::move(r);
      running.erase(running.begin() + std::ptrdiff_t(i));
      finish(gone.index, outcome_of(gone, status));
    }
  }
}

namespace {

// "12 files: 9 converted, 2 with warnings, 1 failed (3.4 s)", with the worlds that held nothing
// to convert and the folders not walked where there are any.
std::string summary_text(std::size_t total, const std::size_t (&counts)[4], const char* verb,
                         std::size_t unwalked, double seconds) {
  using Kind = WorldOutcome::Kind;
  std::string s = std::to_string(total) + (total == 1 ? " file: " : " files: ") +
                  std::to_string(counts[int(Kind::ok)]) + " " + verb + ", " +
                  std::to_string(counts[int(Kind::warnings)]) + " with warnings, ";
  if (counts[int(Kind::nothing)])
    s += std::to_string(counts[int(Kind::nothing)]) + " nothing to convert, ";
  s += std::to_string(counts[int(Kind::failed)]) + " failed";
  if (unwalked) s += ", " + plural(unwalked, "folder", "folders") + " not walked";
  return s + " (" + format("%.1f", seconds) + " s)";
}

// "PATH: failed: MESSAGE", "PATH: 2 warnings: FIRST", "PATH: nothing to convert: WHY"; none
// for a world that went well.
std::string world_line(const std::string& path, const WorldOutcome& o) {
  std::string what;
  switch (o.kind) {
    case WorldOutcome::Kind::ok: return "";
    case WorldOutcome::Kind::failed: what = "failed"; break;
    case WorldOutcome::Kind::nothing: what = "nothing to convert"; break;
    case WorldOutcome::Kind::warnings: what = plural(o.warnings, "warning", "warnings"); break;
  }
  // Line ends are escaped too, so a message of several lines still takes one line of the report.
  return terminal_text(path) + ": " + what + ": " + terminal_text(o.message) + "\n";
}

}  // namespace

int run_world_batch(const FoundWorlds& found, int jobs, const WorldJob& job, const char* verb,
                    const BatchRecords* records, const std::string& summary_tail) {
  const std::vector<BatchWorld>& worlds = found.worlds;
  const auto started = std::chrono::steady_clock::now();
  // With records, standard output holds them alone.
  const auto say = [&](const std::string& text) {
    if (records)
      std::fputs(text.c_str(), stderr);
    else
      standard_output::write(text);
  };
  for (const Unwalked& u : found.unwalked)
    say(terminal_text(u.path) + ": not walked: " + u.reason + "\n");
  ProgressDisplay bar(isatty(STDERR_FILENO) == 1);
  // Indexed by the value of Kind, as in summary_text: a new kind needs a larger array in both
  // places.
  std::size_t counts[4] = {0, 0, 0, 0};
  const auto report = [&](std::size_t i, const WorldOutcome& o) {
    ++counts[int(o.kind)];
    // The bar is cleared first so that the report does not land on the line it occupies.
    bar.clear();
    if (records)
      standard_output::print("%s\n", o.record.empty() ? records->failed_record(i, o.message).c_str()
                                                      : o.record.c_str());
    else
      standard_output::write(world_line(worlds[i].path, o));
    standard_output::flush();
  };
  const auto progress = [&](std::size_t done, std::size_t count) {
    const std::string text = std::to_string(done) + " of " + std::to_string(count) + " files done";
    bar.report(count ? float(done) / float(count) : 1.0f, text.c_str());
  };
  run_batch(worlds.size(), jobs, job, report, progress);
  bar.clear();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  say(summary_text(worlds.size(), counts, verb, found.unwalked.size(), seconds) +
      terminal_text(summary_tail) + "\n");
  // Warnings and worlds with nothing to convert leave the status at 0.
  return counts[int(WorldOutcome::Kind::failed)] || !found.unwalked.empty() ? 1 : 0;
}

// What pelvrml does when a signal tells it to stop: the one place its signal handling lives.
//
// The signals that end a process by default (INT, TERM, HUP, QUIT, USR1, USR2, ALRM and the
// like) first take away what is registered here (the temporary beside an output, what an
// export added to its Textures folder), then end the process as they would have. SIGPIPE and
// SIGXFSZ are ignored: a write to a closed pipe or past the file size limit then fails (EPIPE,
// EFBIG) and the job's own clean-up runs. A signal ignored when pelvrml started (nohup) stays
// ignored. A batch notes the signals instead (BatchSignals), stops its processes and then
// ends by the same signal.
#pragma once

#include <poll.h>

#include <csignal>
#include <string>
#include <vector>

namespace stop_signals {

// Installs the handling above; called once, before any work (later calls do nothing).
void install();

// A file removed should a signal end the process while this object lives. Registered before
// the file is made, so that no moment is left where it exists unregistered.
class FileRemoval {
 public:
  FileRemoval() = default;
  explicit FileRemoval(const std::string& path) { watch(path); }
  ~FileRemoval() { release(); }
  FileRemoval(const FileRemoval&) = delete;
  FileRemoval& operator=(const FileRemoval&) = delete;

  // Watches `path` instead of what was watched before. False when no slot is left or the
  // path is too long (the file is then not removed on a signal).
  bool watch(const std::string& path);
  void release();

 private:
  int m_slot = -1;
};

// Should a signal end the process while this object lives: every entry of `folder` not named
// in `kept` (sorted, and left untouched while this lives) is removed, and with
// `remove_folder` the folder itself.
class FolderRollback {
 public:
  FolderRollback(const std::string& folder, const std::vector<std::string>& kept,
                 bool remove_folder);
  ~FolderRollback();
  FolderRollback(const FolderRollback&) = delete;
  FolderRollback& operator=(const FolderRollback&) = delete;

  // Does now what a signal would (a failed export): nothing when the folder's name did not fit.
  void roll_back_now();

 private:
  int m_slot = -1;
};

// While a batch runs: the stopping signals are noted, not acted on (the batch stops its
// processes first).
class BatchSignals {
 public:
  BatchSignals();
  ~BatchSignals();
  BatchSignals(const BatchSignals&) = delete;
  BatchSignals& operator=(const BatchSignals&) = delete;

  // The signal noted since the batch began, or 0.
  int noted() const;
  // poll() that a stopping signal always ends: none is missed between the look at noted() and
  // the wait. -1 (EINTR) when one was noted.
  int wait(pollfd* fds, nfds_t count) const;
};

// In a process forked by a batch, before its job: the ordinary handling again (its own
// temporaries removed on a signal), signals let through, and the process ended when the
// batch's process ends, even by SIGKILL. Ends at once when the batch is already gone
// (`batch` is the batch's process id).
void in_batch_child(pid_t batch);

// Ends the process by `signal_number` as if nothing handled it.
[[noreturn]] void end_by(int signal_number);

}  // namespace stop_signals

// Writing an output so that a failure never leaves a cut file in its place: the job writes a
// temporary beside the output and the temporary takes the output's place only when it is
// complete. A symbolic link is written through (its target is replaced, the link stays); a
// device or FIFO is written directly, or, for a writer that removes what it failed to write
// (the host's image writer), from a scratch file copied into it: a device is never removed.
// An existing output keeps its mode (and, for root, its owner). A signal that ends the process
// removes the temporary first (stop_signals.h).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "stop_signals.h"

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // How a device or FIFO is written: by the writer itself, or from a scratch file in the
  // temporary folder ($TMPDIR or /tmp) that commit() copies into it.
  enum class Device { written_directly, copied_into };

  // Prepares the writing of `path`: follows symbolic links, and creates the temporary, whose
  // name ends in `extension` (writers that choose the format by the name see the output's).
  // False, with the reason in `error`, when the output cannot be written there.
  bool open(const std::string& path, const std::string& extension, std::string& error,
            Device device = Device::written_directly);

  // Where the writer writes: the temporary, or the output itself when that is a device or FIFO
  // written directly.
  const std::string& write_path() const { return m_direct ? m_target : m_temporary; }
  // The file that is replaced: the output, or the file its symbolic links lead to.
  const std::string& target() const { return m_target; }
  bool direct() const { return m_direct; }

  // Puts the temporary in the output's place (or copies the scratch file into the device).
  // False, with the reason, when it cannot; the temporary is gone either way.
  bool commit(std::string& error);
  // Removes the temporary; the output stays as it was.
  void discard();

 private:
  std::string m_target;
  std::string m_temporary;
  bool m_direct = false;
  bool m_copy_into = false;  // m_temporary is a scratch file for the device m_target
  bool m_existed = false;
  unsigned int m_mode = 0;
  unsigned int m_uid = 0, m_gid = 0;
  stop_signals::FileRemoval m_removal;  // m_temporary, should a signal end the process
};

// The Textures folder beside an export while the export runs: other pelvrml exports into the
// same folder wait (they would share it), and a failed export, or one a signal ends, takes back
// what it added, the folder itself when it made it.
class TexturesGuard {
 public:
  // Locks `folder` (the one the world file is written in) and notes what its Textures holds.
  explicit TexturesGuard(const std::string& folder);
  // Unlocks.
  ~TexturesGuard();
  TexturesGuard(const TexturesGuard&) = delete;
  TexturesGuard& operator=(const TexturesGuard&) = delete;

  // Removes what the export added to Textures, and the folder when it did not exist before.
  void roll_back();

 private:
  int m_lock = -1;
  std::string m_textures;
  std::vector<std::string> m_before;  // sorted
  stop_signals::FolderRollback m_rollback;
};

// The names of what a folder holds ("." and ".." aside), in order; none when it cannot be read.
std::set<std::string> folder_entries(const std::string& folder);

// Why a writer that gives no reason failed on `path`: "No space left on device" when the file
// system it lies on is full, else a plain "the file could not be written whole".
std::string write_failure_reason(const std::string& path);

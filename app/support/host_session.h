// One use of the module as the authoring host makes it: the loader settings, the log sink,
// the progress display and the node callback are set for the session and put back after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_check.h"
#include "module_loader.h"
#include "progress_display.h"
#include "scene_outline.h"
#include "world_batch.h"
#include "world_record.h"

class CPelDBRoot;
class CPelVantor;

struct LoaderSettings {
  double refinement = 1.0;
  bool merge = false;
  std::uint64_t memory_limit = 0;         // the most the job may take; 0: the host's default
  unsigned int import_share = 1;          // the import takes 1/import_share of it
  unsigned threads = 1;                   // the parser kit's threads for the import
  std::vector<std::string> search_paths;  // the loader's data search path, in order
  std::vector<std::string> confine;       // the folders the import is confined to (none: not)
  bool echo_log = true;  // log messages go to standard error as they come (else only kept)
  bool progress = true;  // a progress bar when standard error is a terminal
};

// What a command's options say of the import: the refinement, the memory limit and the texture
// folders; the rest at its default for the command to set.
template <class Options>
LoaderSettings loader_settings(const Options& options) {
  unsigned threads = 0;
  if constexpr (requires { options.threads; }) threads = options.threads;
  return {.refinement = options.refinement,
          .memory_limit = options.memory_limit,
          .threads = threads != 0 ? threads : load_threads(1),
          .search_paths = options.search_paths,
          .confine = options.confine};
}

class HostSession {
 public:
  // `module` must stay open while the session and everything it imported live.
  HostSession(const PelModule& module, const LoaderSettings& settings);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Runs loadModelWRL with the name exactly as given. Every log message goes to standard
  // error as the module wrote it, and is kept. Never null: a failed import is a database
  // root whose scene is null.
  std::unique_ptr<CPelDBRoot> import(const std::string& file);

  // Runs writeModelWRL on `document`, with a progress bar titled after `shown_name`. Its
  // answer: 0 when the file and its textures were written whole, else the errno of the first
  // failure (the module's log names the file).
  int export_document(const std::string& file, CPelVantor& document, const std::string& shown_name);

  const std::vector<LogMessage>& log() const { return m_log; }
  // Whether the last import stopped at the memory limit: its scene is only a part of the world.
  bool import_cut_short() const;
  // Why the last import, of `name`, gave no scene: what `problem` says, that the process ran out
  // of memory, or that there is none.
  std::string why_no_scene(const std::optional<InputProblem>& problem,
                           const std::string& name) const;
  // What pelvrml learnt of the world of the last import.
  const WorldRecord& world();

 private:
  const PelModule& m_module;
  ProgressDisplay m_progress;
  std::vector<LogMessage> m_log;
  std::unique_ptr<WorldRecorder> m_recorder;
};

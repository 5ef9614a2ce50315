/*
 * Sets up the module's loader for one session and runs imports and exports under those settings.
 * The settings, search path and log sink are static, shared by the whole process, so sessions must
 * not overlap: a second one would replace the first's settings, and its end would reset them. Each
 * import starts a new log and recorder, which import_cut_short, why_no_scene and world read
 * afterwards.
 */
#include "host_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "PelDoc.h"
#include "module_log_phrases.h"
#include "terminal_text.h"

HostSession::HostSession(const PelModule& module, const LoaderSettings& settings)
    : m_module(module), m_progress(settings.progress && isatty(STDERR_FILENO) == 1) {
  sglModelLoader::resetSettings();
  sglModelLoader::SetIORefinement(settings.refinement);
  sglModelLoader::SetIOMergeFileInOneActor(settings.merge);
  // Must come before the share is taken below, which divides the limit the loader then reports: 8
  // GiB with an import_share of 4 leaves 2 GiB.
  sglModelLoader::SetIOMemoryLimit(settings.memory_limit);
  sglModelLoader::SetIOThreads(settings.threads);
  sglModelLoader::SetIOConfinedFolders(settings.confine);
  // Never 0, which would mean the default: a limit of a byte stays a limit.
  if (settings.import_share > 1)
    sglModelLoader::SetIOMemoryLimit(
        std::max<std::uint64_t>(1, sglModelLoader::GetIOMemoryLimit() / settings.import_share));
  sglModelLoader::SetCallbackProgress(&ProgressDisplay::host_callback);
  sglDataLoader::clearDataSearchPath();
  for (const std::string& dir : settings.search_paths) sglDataLoader::addDataSearchPath(dir);
  const bool echo = settings.echo_log;
  // The sink captures this session, so the destructor has to remove it before the members are
  // gone.
  sglOStream::setSink([this, echo](int level, const std::string& text) {
    if (echo) {
      // Takes the progress bar off the terminal line first, so that the message does not run into
      // it.
      m_progress.clear();
      const std::string shown = terminal_text(text, true);
      std::fwrite(shown.data(), 1, shown.size(), stderr);
      std::fflush(stderr);
    }
    // Keeps the text as it came, not the terminal form, because import_cut_short and why_no_scene
    // search it for the module's phrases.
    m_log.push_back({level, text});
  });
}

HostSession::~HostSession() {
  sglModelLoader::resetSettings();
  sglDataLoader::clearDataSearchPath();
  sglOStream::resetSink();
}

std::unique_ptr<CPelDBRoot> HostSession::import(const std::string& file) {
  m_log.clear();
  m_recorder = std::make_unique<WorldRecorder>(file);
  sglModelLoader::setCallback("wrl", &WorldRecorder::on_node, m_recorder.get());
  std::unique_ptr<CPelDBRoot> root(m_module.loadModelWRL(file, 0));
  // The callback is needed only during the load. The recorder stays, since world() still reads
  // from it.
  sglModelLoader::setCallback("wrl", nullptr, nullptr);
  m_progress.clear();
  if (!root) root = std::make_unique<CPelDBRoot>();
  return root;
}

int HostSession::export_document(const std::string& file, CPelVantor& document,
                                 const std::string& shown_name) {
  m_progress.set_title("Writing " + shown_name + " ");
  const int error = m_module.writeModelWRL(file, &document);
  m_progress.set_title("");
  m_progress.clear();
  return error;
}

bool HostSession::import_cut_short() const {
  for (const LogMessage& m : m_log)
    if (module_log::import_end_of(m.text) == module_log::ImportEnd::cut_short) return true;
  return false;
}

std::string HostSession::why_no_scene(const std::optional<InputProblem>& problem,
                                      const std::string& name) const {
  // A problem found with the input takes precedence; the log is searched for the memory message
  // only when there was none.
  if (!problem)
    for (const LogMessage& m : m_log)
      if (m.text.find(module_log::kOutOfMemory) != std::string::npos)
        return "ran out of memory: no scene imported from " + name;
  return no_scene_reason(problem, name);
}

const WorldRecord& HostSession::world() {
  // A static empty record gives the returned reference something to refer to before the first
  // import. Later references point into the recorder, which the next import replaces.
  static const WorldRecord kNothing;
  return m_recorder ? m_recorder->record() : kNothing;
}

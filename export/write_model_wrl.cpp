// The export entry point and the driver of one export: the loader object, the file it owns,
// the header, the turn into VRML97's axes and the root group, and the start and end progress
// reports.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "export_state.h"
#include "module_entry_points.h"

namespace {

// The host's up axis is +Z, VRML97's is +Y: the import turns every world by +90 degrees about
// X, and the export turns the document back, so that a browser shows it upright and a new
// import finds it where it was. The angle is written as a placement's angle is ("%f"): the
// import's turn, a group of the document, comes out as 1.570796, and this is its exact
// inverse. The Background stays outside the turn: it follows rotations, and its sky must keep
// its zenith up.
constexpr char kOpenAxisTurn[] = "Transform {\nrotation 1 0 0 -1.570796\nchildren[\n";
constexpr char kCloseAxisTurn[] = "]}\n";

// Actors strictly below `node`, whatever the traversal later decides about them: the
// denominator of the progress fraction. Counted without recursion: a host's assembly tree
// may be deeper than the stack would allow.
uint32_t count_actors(const CPelAssyNode* node) {
  uint32_t count = 0;
  std::vector<const CPelAssyNode*> pending{node};
  while (!pending.empty()) {
    const auto* group = dynamic_cast<const CPelAssyGroup*>(pending.back());
    pending.pop_back();
    if (!group) continue;
    for (const CPelAssyNode* child : group->GetChilds()) {
      if (!child) continue;
      if (dynamic_cast<const CPelActor*>(child)) ++count;
      pending.push_back(child);
    }
  }
  return count;
}

// The host's progress function is asked for anew at every report: the host may change it.
void report_progress(float fraction, const char* text) {
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text);
}

}  // namespace

// Older hosts that declare it returning nothing still call it correctly and ignore the answer.
// Nothing escapes into the host.
int writeModelWRL(const std::string& file_name, CPelVantor* vantor) {
  if (!vantor) return EINVAL;
  CPelSceneManager* scene = vantor->GetSceneManager();
  CPelAssyRoot* root = scene ? scene->GetAssyRoot() : nullptr;
  if (!root) return EINVAL;
  root->BeginAccess(1);
  int error = 0;
  try {
    CPelVRMLLoader loader;
    loader.SetVantor(vantor);
    loader.SetFileName(file_name);
    loader.WriteSceneGraph(file_name, root);
    error = loader.GetWriteError();
  } catch (...) {
    error = ENOMEM;
  }
  root->EndAccess(1);
  return error;
}

CPelVRMLLoader::CPelVRMLLoader() : m_state(std::make_shared<pel_export::ExportState>()) {}
CPelVRMLLoader::CPelVRMLLoader(const CPelVRMLLoader& other)
    : m_num_actors(other.m_num_actors),
      m_num_done(other.m_num_done),
      m_vantor(other.m_vantor),
      m_file_name(other.m_file_name),
      m_state(std::make_shared<pel_export::ExportState>()) {}
CPelVRMLLoader& CPelVRMLLoader::operator=(const CPelVRMLLoader& other) {
  if (this == &other) return *this;
  m_num_actors = other.m_num_actors;
  m_num_done = other.m_num_done;
  m_vantor = other.m_vantor;
  m_file_name = other.m_file_name;
  return *this;
}
CPelVRMLLoader::~CPelVRMLLoader() = default;

void CPelVRMLLoader::SetVantor(CPelVantor* vantor) { m_vantor = vantor; }

void CPelVRMLLoader::SetFileName(const std::string& file_name) { m_file_name = file_name; }

int CPelVRMLLoader::GetWriteError() const { return m_state->error(); }

namespace {

// Closes the output file once, whatever happens while it is written; close() tells whether
// everything written reached the file.
class OutputFile {
 public:
  explicit OutputFile(FILE* file) : m_file(file) {}
  ~OutputFile() {
    if (m_file) std::fclose(m_file);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  FILE* get() const { return m_file; }
  // 0, or the errno of the flush or the close that failed (or EIO for an earlier write).
  int close() {
    int error = 0;
    if (std::fflush(m_file) != 0) error = errno ? errno : EIO;
    if (std::ferror(m_file) && !error) error = EIO;
    if (std::fclose(m_file) != 0 && !error) error = errno ? errno : EIO;
    m_file = nullptr;
    return error;
  }

 private:
  FILE* m_file;
};

}  // namespace

long CPelVRMLLoader::WriteSceneGraph(const std::string& file_name, CPelAssyNode* root) {
  m_state = std::make_shared<pel_export::ExportState>();
  if (!root) {
    m_state->fail(EINVAL, file_name);
    return 0;
  }
  FILE* opened = std::fopen(file_name.c_str(), "w");
  if (!opened) {
    m_state->fail(errno, file_name);
    return 0;
  }
  OutputFile file(opened);

  Head(file.get());
  m_num_actors = count_actors(root);
  m_num_done = 0;
  report_progress(0.0f, "");
  const long primitives = WriteSceneGraph(file.get(), root);
  report_progress(1.0f, "");
  End(file.get());
  AddViews(file.get());
  std::fputs(kCloseAxisTurn, file.get());
  AddBackground(file.get());
  if (std::ferror(file.get())) m_state->stream_failed(errno);
  int error = file.close();
  if (m_state->stream_error()) error = m_state->stream_error();  // the first one seen
  if (error) m_state->fail(error, file_name);
  return m_state->failed() ? 0 : primitives;
}

// The header, the turn back into VRML97's axes around everything that has a place in the
// scene (the assembly tree and the viewpoints), and the root group of the assembly tree.
void CPelVRMLLoader::Head(FILE* file) const {
  if (!file) return;
  std::fputs("#VRML V2.0 utf8\n", file);
  std::fputs(kOpenAxisTurn, file);
  std::fputs("Group{\nchildren[\n", file);
}

// Closes the root group; the views and the background follow it at top level.
void CPelVRMLLoader::End(FILE* file) const {
  if (file) std::fputs("]}\n", file);
}

// The export entry point and the driver of one export: the loader object, the file it owns,
// the header and closing of the root group, and the start and end progress reports.
#include <locale.h>

#include <cstdio>
#include <string>

#include "CPelVRMLLoader.h"

namespace {

// Actors strictly below `node`, whatever the traversal later decides about them: the
// denominator of the progress fraction.
uint32_t count_actors(const CPelAssyNode* node) {
  const auto* group = dynamic_cast<const CPelAssyGroup*>(node);
  if (!group) return 0;
  uint32_t count = 0;
  for (const CPelAssyNode* child : group->GetChilds()) {
    if (!child) continue;
    if (dynamic_cast<const CPelActor*>(child)) ++count;
    count += count_actors(child);
  }
  return count;
}

// The host's progress function is asked for anew at every report: the host may change it.
void report_progress(float fraction, const char* text) {
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text);
}

// VRML97 numbers take a decimal point whatever locale the host runs in: while a file is written
// this thread uses the "C" numeric conventions, and the host's own come back afterwards.
class CNumericLocaleScope {
 public:
  CNumericLocaleScope()
      : m_c(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))),
        m_previous(m_c ? uselocale(m_c) : static_cast<locale_t>(0)) {}
  ~CNumericLocaleScope() {
    if (!m_c) return;
    uselocale(m_previous);
    freelocale(m_c);
  }
  CNumericLocaleScope(const CNumericLocaleScope&) = delete;
  CNumericLocaleScope& operator=(const CNumericLocaleScope&) = delete;

 private:
  locale_t m_c;
  locale_t m_previous;
};

}  // namespace

// Export entry point the host resolves by name. Nothing escapes into the host: a failure of
// our own (out of memory) leaves whatever was written so far.
extern "C" [[gnu::visibility("default")]] void writeModelWRL(const std::string& file_name, CPelVantor* vantor) {
  if (!vantor) return;
  CPelSceneManager* scene = vantor->GetSceneManager();
  CPelAssyRoot* root = scene ? scene->GetAssyRoot() : nullptr;
  if (!root) return;
  root->BeginAccess(1);
  try {
    CPelVRMLLoader loader;
    loader.SetVantor(vantor);
    loader.SetFileName(file_name);
    loader.WriteSceneGraph(file_name, root);
  } catch (...) {
  }
  root->EndAccess(1);
}

CPelVRMLLoader::CPelVRMLLoader() = default;
CPelVRMLLoader::CPelVRMLLoader(const CPelVRMLLoader& other) = default;
CPelVRMLLoader& CPelVRMLLoader::operator=(const CPelVRMLLoader& other) = default;
CPelVRMLLoader::~CPelVRMLLoader() = default;

void CPelVRMLLoader::SetVantor(CPelVantor* vantor) { m_vantor = vantor; }

void CPelVRMLLoader::SetFileName(const std::string& file_name) { m_file_name = file_name; }

long CPelVRMLLoader::WriteSceneGraph(const std::string& file_name, CPelAssyNode* root) {
  if (!root) return 0;
  FILE* file = std::fopen(file_name.c_str(), "w");
  if (!file) return 0;
  // The file is ours until it is closed, whatever happens while it is written.
  struct Closer {
    FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  const CNumericLocaleScope numbers_with_a_point;

  Head(file);
  m_num_actors = count_actors(root);
  m_num_done = 0;
  report_progress(0.0f, "");
  const long primitives = WriteSceneGraph(file, root);
  report_progress(1.0f, "");
  End(file);
  AddViews(file);
  AddBackground(file);
  return primitives;
}

// Opens the root group that holds the whole assembly tree.
void CPelVRMLLoader::Head(FILE* file) const {
  if (file) std::fputs("#VRML V2.0 utf8\nGroup{\nchildren[\n", file);
}

// Closes the root group; the views and the background follow it at top level.
void CPelVRMLLoader::End(FILE* file) const {
  if (file) std::fputs("]}\n", file);
}

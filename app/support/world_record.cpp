#include "world_record.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "PelSG.h"
#include "input_check.h"
#include "vrml97/vrml97.h"

namespace {

// The first Background met walking the scene graph depth first in file order, through the
// children the importer walks (grouping children, LOD levels, Switch choices, Inline worlds).
// A shared node is walked once: a later visit could find nothing the first did not.
const vrml97::Node* first_background(std::span<vrml97::Node* const> roots) {
  std::vector<const vrml97::Node*> pending(roots.rbegin(), roots.rend());
  std::unordered_set<const vrml97::Node*> seen;
  while (!pending.empty()) {
    const vrml97::Node* node = pending.back();
    pending.pop_back();
    if (!node || !seen.insert(node).second) continue;
    if (node->typeName() == "Background") return node;
    if (node->typeName() == "Shape") continue;  // its geometry and appearance are no scene
    const auto children = node->children();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

}  // namespace

WorldRecorder::WorldRecorder(const std::string& world_file) : m_world_file(world_file) {}

bool WorldRecorder::on_node(sglNode*, void*, std::string& event, void* self) {
  if (auto* recorder = static_cast<WorldRecorder*>(self); recorder && event == "onParse:Background")
    recorder->m_background_met = true;
  return true;
}

const WorldRecord& WorldRecorder::record() {
  if (m_read || !m_background_met) return m_record;
  m_read = true;
  vrml97::SceneGraph world;
  std::string found;
  // Under the import's own settings: its search path, confinement and memory limit.
  vrml97::LoadOptions options = confined_load();
  options.memory_limit = sglModelLoader::GetIOMemoryLimit();
  if (!world.load(m_world_file, options) &&
      !(sglDataLoader::findFile(m_world_file, nullptr, found) && world.load(found, options)))
    return m_record;
  const vrml97::Node* background = first_background(world.rootNodes());
  const auto sky = background ? background->getFloats("skyColor") : std::span<const float>();
  if (sky.size() < 3) return m_record;
  m_record.has_background = true;
  std::copy_n(sky.data(), 3, m_record.sky_top);
  std::copy_n(sky.data() + (sky.size() / 3 - 1) * 3, 3, m_record.sky_foot);
  return m_record;
}

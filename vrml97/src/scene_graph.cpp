// The public SceneGraph: one load at a time, all storage in its GraphData.
#include <algorithm>
#include <functional>

#include "loader.h"

namespace vrml97 {
namespace {

// Counts, once a world is loaded, how often each node is listed: among the roots and among the
// children of every node made (PROTO bodies and unreached nodes included, so the count never
// falls short of the paths a walk from the roots can take).
void count_references(detail::GraphData& g) {
  auto count = [](Node* n) {
    uint32_t& r = static_cast<detail::NodeImpl*>(n)->references;
    if (r != UINT32_MAX) ++r;
  };
  for (Node* n : g.roots) count(n);
  g.nodes.for_each([&](detail::NodeImpl& n) {
    for (Node* c : n.kids()) count(c);
  });
}

// Frees the field values of each child listed nowhere else, then the node's own (number arrays
// give their memory back themselves); its children list, which may view one of them, goes too.
void release_subtree(detail::NodeImpl& n, detail::MemoryAccount& memory) {
  for (Node* c : n.kids()) {
    auto& child = *static_cast<detail::NodeImpl*>(c);
    if (child.references == 1) release_subtree(child, memory);
  }
  uint64_t held = n.slots.capacity() * sizeof(detail::FieldSlot);
  for (const detail::FieldSlot& slot : n.slots) held += detail::value_heap_bytes(slot.value);
  n.release_slots();
  memory.give(held);
}

uint64_t memory_limit_of(const LoadOptions& options) {
  return options.memory_limit != 0 ? options.memory_limit : detail::default_memory_limit();
}

// Reads a world into a fresh GraphData: roots and reference counts, or the failure.
LoadResult read_world(detail::GraphData& g, const LoadOptions& options,
                      std::unique_ptr<detail::ByteSource> source, const std::string& name,
                      const std::string& identity) {
  detail::Loader loader(g, options);
  LoadResult result = loader.load(std::move(source), name, identity);
  if (result.ok())
    count_references(g);
  else
    g.roots.clear();
  return result;
}

}  // namespace

SceneGraph::SceneGraph()
    : m_data(std::make_unique<detail::GraphData>(detail::default_memory_limit())) {}
SceneGraph::~SceneGraph() = default;

LoadResult SceneGraph::load(const std::string& path, const LoadOptions& options) {
  m_data = std::make_unique<detail::GraphData>(memory_limit_of(options));
  std::string error;
  // A confined load opens the path it checked; a missing one is said as the open says it.
  const ConfinedPath place = confinedPath(path, options);
  std::unique_ptr<detail::ByteSource> source;
  if (place.verdict == ConfinedPath::Verdict::outside)
    error = "outside the confined folder";
  else
    source = detail::open_file_source(
        place.verdict == ConfinedPath::Verdict::inside ? place.resolved : path, error,
        detail::threads_of(options));
  if (source == nullptr) {
    LoadResult failure;
    failure.status = LoadStatus::io_error;
    failure.message = error;
    failure.file = path;
    return failure;
  }
  return read_world(*m_data, options, std::move(source), path, detail::file_identity(path));
}

LoadResult SceneGraph::loadFromMemory(std::string_view text, const std::string& name,
                                      const LoadOptions& options) {
  m_data = std::make_unique<detail::GraphData>(memory_limit_of(options));
  return read_world(*m_data, options, detail::open_memory_source(text, detail::threads_of(options)),
                    name, detail::file_identity(name));
}

const std::vector<Warning>& SceneGraph::warnings() const { return m_data->warnings.list(); }
std::span<Node* const> SceneGraph::rootNodes() const { return m_data->roots; }
uint64_t SceneGraph::textBytesRead() const { return m_data->bytes_read; }

void TakenFloats::free(const Block& block) {
  if (block.data != nullptr)
    detail::PodArray<float>::free_block(block.data, block.held, block.mapped);
}

TakenFloats SceneGraph::takeFloats(const Node* node, std::string_view field) {
  detail::NodeImpl* n = m_data->nodes.own(node);
  if (n == nullptr) return {};
  detail::MemoryAccount::Use use(m_data->memory);  // what is taken leaves memoryUsed()
  const int i = n->type->find(field);
  if (i < 0 || n->find(i) == nullptr) return {};
  auto* a = std::get_if<detail::PodArray<float>>(&n->set(i));
  if (a == nullptr || a->empty()) return {};
  TakenFloats::Block block;
  std::size_t size = 0;
  a->take(block.data, size, block.held, block.mapped);
  return TakenFloats(block, size);
}

void SceneGraph::releaseArrays(const Node* node) {
  detail::NodeImpl* n = m_data->nodes.own(node);
  if (n == nullptr) return;
  detail::MemoryAccount::Use use(m_data->memory);  // what is freed leaves memoryUsed()
  for (detail::FieldSlot& slot : n->slots) {
    if (auto* a = std::get_if<detail::PodArray<float>>(&slot.value)) *a = {};
    if (auto* a = std::get_if<detail::PodArray<int32_t>>(&slot.value)) *a = {};
    if (auto* a = std::get_if<detail::PodArray<double>>(&slot.value)) *a = {};
  }
}

void SceneGraph::releaseSubtree(const Node* node) {
  detail::NodeImpl* n = m_data->nodes.own(node);
  if (n == nullptr) return;
  detail::MemoryAccount::Use use(m_data->memory);  // what is freed leaves memoryUsed()
  release_subtree(*n, m_data->memory);
}

uint64_t SceneGraph::memoryLimit() const { return m_data->memory.limit(); }
uint64_t SceneGraph::memoryUsed() const { return m_data->memory.used(); }

}  // namespace vrml97

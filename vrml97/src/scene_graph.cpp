// The public SceneGraph: one load at a time, all storage in its GraphData.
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

// Reads a world into a fresh GraphData: status, roots, reference counts.
bool read_world(detail::GraphData& g, std::unique_ptr<detail::ByteSource> source,
                const std::string& name, const std::string& identity) {
  detail::Loader loader(g);
  const bool ok = loader.load(std::move(source), name, identity);
  g.status = ok ? LoadStatus::ok : g.error.status;
  if (ok)
    count_references(g);
  else
    g.roots.clear();
  return ok;
}

}  // namespace

SceneGraph::SceneGraph()
    : m_data(std::make_unique<detail::GraphData>(detail::default_memory_limit())) {}
SceneGraph::~SceneGraph() = default;

bool SceneGraph::load(const std::string& path) {
  m_data = std::make_unique<detail::GraphData>(memoryLimit());
  std::string error;
  std::unique_ptr<detail::ByteSource> source =
      detail::open_file_source(path, error, detail::WorkerPool::configured_threads());
  if (source == nullptr) {
    m_data->status = LoadStatus::io_error;
    m_data->error.status = LoadStatus::io_error;
    m_data->error.message = error;
    m_data->error.file = path;
    return false;
  }
  return read_world(*m_data, std::move(source), path, detail::file_identity(path));
}

bool SceneGraph::loadFromMemory(std::string_view text, const std::string& name) {
  m_data = std::make_unique<detail::GraphData>(memoryLimit());
  return read_world(*m_data, detail::open_memory_source(text, detail::WorkerPool::configured_threads()), name, detail::file_identity(name));
}

bool SceneGraph::isOK() const { return m_data->status == LoadStatus::ok; }
LoadStatus SceneGraph::status() const { return m_data->status; }
int SceneGraph::errorLineNumber() const { return m_data->error.line; }
const std::string& SceneGraph::errorToken() const { return m_data->error.token; }
const std::string& SceneGraph::errorLineString() const { return m_data->error.line_text; }
const std::string& SceneGraph::errorFile() const { return m_data->error.file; }
const std::string& SceneGraph::errorMessage() const { return m_data->error.message; }
const std::vector<Warning>& SceneGraph::warnings() const { return m_data->warnings; }
std::span<Node* const> SceneGraph::rootNodes() const { return m_data->roots; }
uint64_t SceneGraph::textBytesRead() const { return m_data->bytes_read; }

void TakenFloats::free(const Block& block) {
  if (block.data != nullptr) detail::PodArray<float>::free_block(block.data, block.held, block.mapped);
}

TakenFloats SceneGraph::takeFloats(const Node* node, std::string_view field) {
  detail::MemoryAccount::Use use(m_data->memory);  // what is taken leaves memoryUsed()
  auto& n = const_cast<detail::NodeImpl&>(*static_cast<const detail::NodeImpl*>(node));
  const int i = n.type->find(field);
  if (i < 0 || n.find(i) == nullptr) return {};
  auto* a = std::get_if<detail::PodArray<float>>(&n.set(i));
  if (a == nullptr || a->empty()) return {};
  TakenFloats::Block block;
  std::size_t size = 0;
  a->take(block.data, size, block.held, block.mapped);
  return TakenFloats(block, size);
}

void SceneGraph::releaseArrays(const Node* node) {
  detail::MemoryAccount::Use use(m_data->memory);  // what is freed leaves memoryUsed()
  auto& n = const_cast<detail::NodeImpl&>(*static_cast<const detail::NodeImpl*>(node));
  for (detail::FieldSlot& slot : n.slots) {
    if (auto* a = std::get_if<detail::PodArray<float>>(&slot.value)) *a = {};
    if (auto* a = std::get_if<detail::PodArray<int32_t>>(&slot.value)) *a = {};
    if (auto* a = std::get_if<detail::PodArray<double>>(&slot.value)) *a = {};
  }
}

void SceneGraph::releaseSubtree(const Node* node) {
  detail::MemoryAccount::Use use(m_data->memory);  // what is freed leaves memoryUsed()
  release_subtree(const_cast<detail::NodeImpl&>(*static_cast<const detail::NodeImpl*>(node)),
                  m_data->memory);
}

void SceneGraph::setMemoryLimit(uint64_t bytes) { m_memory_limit = bytes; }
uint64_t SceneGraph::memoryLimit() const {
  return m_memory_limit != 0 ? m_memory_limit : detail::default_memory_limit();
}
uint64_t SceneGraph::memoryUsed() const { return m_data->memory.used(); }

}  // namespace vrml97

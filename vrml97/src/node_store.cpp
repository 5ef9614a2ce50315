#include "node_store.h"

#include <functional>

namespace vrml97::detail {

NodeImpl* NodeStore::own(const Node* node) {
  const auto at = reinterpret_cast<uintptr_t>(node);
  // The node's place in a block, by address; nothing when it lies outside the nodes made there.
  const auto in_block = [&](size_t block) -> NodeImpl* {
    const uintptr_t from = at - reinterpret_cast<uintptr_t>(m_blocks[block]);
    if (at < reinterpret_cast<uintptr_t>(m_blocks[block]) || from % sizeof(NodeImpl) != 0 ||
        from / sizeof(NodeImpl) >= made_in(block))
      return nullptr;
    return m_blocks[block] + from / sizeof(NodeImpl);
  };
  // A reader's walk goes through nodes mostly in the order they were made: the block of the
  // last one found first.
  if (m_last_found < m_blocks.size())
    if (NodeImpl* n = in_block(m_last_found)) return n;
  if (m_by_address.size() != m_blocks.size()) {
    m_by_address.resize(m_blocks.size());
    for (size_t b = 0; b < m_blocks.size(); ++b) m_by_address[b] = b;
    std::sort(m_by_address.begin(), m_by_address.end(),
              [this](size_t a, size_t b) { return std::less<>()(m_blocks[a], m_blocks[b]); });
  }
  // Else the last block that starts at or before the node.
  auto after = std::upper_bound(
      m_by_address.begin(), m_by_address.end(), at,
      [this](uintptr_t a, size_t b) { return a < reinterpret_cast<uintptr_t>(m_blocks[b]); });
  if (after == m_by_address.begin()) return nullptr;
  NodeImpl* n = in_block(*(after - 1));
  if (n != nullptr) m_last_found = *(after - 1);
  return n;
}

}  // namespace vrml97::detail

// Where a load keeps its nodes and the children lists they gather: blocks of many, made in
// place for the life of the load, so that a node never moves and a block costs one allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "model.h"

namespace vrml97::detail {

// Lists of children that a node gathers from several of its fields, kept for the life of the
// load in blocks shared by many nodes.
class NodeListStore {
 public:
  std::span<Node* const> keep(std::span<Node* const> nodes) {
    if (nodes.size() > m_left) new_block(nodes.size());
    Node** at = m_next;
    std::copy(nodes.begin(), nodes.end(), at);
    m_next += nodes.size();
    m_left -= nodes.size();
    return {at, nodes.size()};
  }

 private:
  static constexpr size_t kBlockNodes = 1024;
  void new_block(size_t at_least) {
    const size_t n = std::max(at_least, kBlockNodes);
    m_blocks.push_back(std::make_unique<Node*[]>(n));
    m_next = m_blocks.back().get();
    m_left = n;
  }
  std::vector<std::unique_ptr<Node*[]>> m_blocks;
  Node** m_next = nullptr;
  size_t m_left = 0;
};

// The load's nodes, made in place in blocks of many for the life of the load: a node never
// moves, and a block costs one allocation.
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  ~NodeStore() {
    for (size_t b = 0; b < m_blocks.size(); ++b) {
      for (size_t i = 0; i < made_in(b); ++i) m_blocks[b][i].~NodeImpl();
      ::operator delete(static_cast<void*>(m_blocks[b]), std::align_val_t(alignof(NodeImpl)));
    }
  }
  NodeImpl& emplace_back() {
    if (m_used == kBlockNodes) {
      m_blocks.reserve(m_blocks.size() + 1);  // cannot fail once the block is taken
      m_blocks.push_back(static_cast<NodeImpl*>(
          ::operator new(kBlockNodes * sizeof(NodeImpl), std::align_val_t(alignof(NodeImpl)))));
      m_used = 0;
    }
    return *new (m_blocks.back() + m_used++) NodeImpl();
  }
  // Calls `visit` for every node, in the order made.
  template <class Visit>
  void for_each(Visit visit) {
    for (size_t b = 0; b < m_blocks.size(); ++b) {
      for (size_t i = 0; i < made_in(b); ++i) visit(m_blocks[b][i]);
    }
  }
  // The store's own node at the address a reader holds, or null when no node of the store
  // lies there: readers get nodes as const, and what changes them comes back through here.
  NodeImpl* own(const Node* node);

 private:
  static constexpr size_t kBlockNodes = 256;
  size_t made_in(size_t block) const { return block + 1 == m_blocks.size() ? m_used : kBlockNodes; }
  std::vector<NodeImpl*> m_blocks;
  size_t m_used = kBlockNodes;       // nodes made in the last block
  std::vector<size_t> m_by_address;  // block numbers in the order of their addresses (see own)
  size_t m_last_found = SIZE_MAX;    // the block of the node own() found last
};

}  // namespace vrml97::detail

// The assembly tree: groups, actors and their textures.
#include "pel_assembly.h"

#include <algorithm>

#include "sgl_node.h"
#include "sgl_statelet.h"

CPelModifiable::~CPelModifiable() = default;

CPelPropertySet* CPelModifiable::GetOrCreateProperties() {
  if (!m_properties) m_properties = std::make_unique<CPelPropertySet>();
  return m_properties.get();
}

void CPelModifiable::BeginAccess(int mode) {
  ++m_num_begin;
  ++m_access_depth;
  m_last_mode = mode;
}

void CPelModifiable::EndAccess(int mode) {
  ++m_num_end;
  if (m_access_depth > 0) --m_access_depth;
  m_last_mode = mode;
}

CPelDraw::~CPelDraw() = default;

CPelAssyNode::~CPelAssyNode() = default;

CPelAssyGroup::~CPelAssyGroup() {
  std::vector<CPelAssyNode*> children;
  children.swap(m_children);
  for (CPelAssyNode* child : children) {
    child->m_parent = nullptr;
    delete child;
  }
}

bool CPelAssyGroup::AddChild(CPelAssyNode* child) {
  if (!child || child->m_parent) return false;
  // A node never goes under itself or its own descendants: the tree stays a tree, so walks
  // over it end.
  for (const CPelAssyNode* up = this; up; up = up->m_parent)
    if (up == child) return false;
  child->m_parent = this;
  m_children.push_back(child);
  return true;
}

bool CPelAssyGroup::RemoveChild(CPelAssyNode* child) {
  // A child's parent is this group exactly when it is in the list: AddChild keeps both.
  if (!child || child->m_parent != this) return false;
  m_children.erase(std::find(m_children.begin(), m_children.end(), child));
  child->m_parent = nullptr;
  return true;
}

CPelKAssyGroup::~CPelKAssyGroup() = default;
CPelAssyRoot::~CPelAssyRoot() = default;

CPelTexture::CPelTexture(sglTexture* texture) { sglAssignRef(m_texture, texture); }

CPelTexture::~CPelTexture() {
  if (m_texture) m_texture->unref();
}

CPelActor::~CPelActor() {
  if (m_presentable) m_presentable->unref();
}

void CPelActor::SetPresentable(sglNode* node) { sglAssignRef(m_presentable, node); }

CPelTexture* CPelActor::GetTexture(unsigned int index) const {
  return index < m_textures.size() ? m_textures[index].get() : nullptr;
}

bool CPelActor::AddTexture(CPelTexture* texture) {
  if (!texture) return false;
  m_textures.emplace_back(texture);
  return true;
}

CPelActorMesh::~CPelActorMesh() = default;

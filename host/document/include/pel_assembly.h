// The document's assembly tree: groups and actors, their names, properties, placements and
// textures.
//
// Ownership: a group owns its children (it deletes them when destroyed); a node belongs to
// at most one group. An actor holds a reference on its presentable scene-graph node, and a
// CPelTexture on its host texture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pel_frame.h"
#include "pel_property.h"
#include "sgl_math.h"

class sglNode;
class sglTexture;

// Something of the document with a name and properties, that can be held for access.
class CPelModifiable {
 public:
  CPelModifiable() = default;
  virtual ~CPelModifiable();
  CPelModifiable(const CPelModifiable&) = delete;
  CPelModifiable& operator=(const CPelModifiable&) = delete;

  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

  // The property set, or null while the object has none.
  CPelPropertySet* GetProperties() const { return m_properties.get(); }
  // The property set, created when missing.
  CPelPropertySet* GetOrCreateProperties();

  // Brackets a use of the object (mode 1: read). Calls are counted; the depth never goes
  // below 0 (an EndAccess without BeginAccess is counted but changes no depth).
  virtual void BeginAccess(int mode);
  virtual void EndAccess(int mode);
  int GetAccessDepth() const { return m_access_depth; }
  int GetNumBeginAccess() const { return m_num_begin; }
  int GetNumEndAccess() const { return m_num_end; }
  int GetLastAccessMode() const { return m_last_mode; }

 private:
  std::string m_name;
  std::unique_ptr<CPelPropertySet> m_properties;
  int m_access_depth = 0;
  int m_num_begin = 0;
  int m_num_end = 0;
  int m_last_mode = 0;
};

// Something placed and shown: its matrix from local to parent coordinates and a shown flag.
class CPelDraw {
 public:
  CPelDraw() = default;
  virtual ~CPelDraw();

  const sglMat4<float>& GetMatLocalToParent() const { return m_matrix; }
  void SetMatLocalToParent(const sglMat4<float>& matrix) { m_matrix = matrix; }
  // The placement as a frame in the parent's coordinates.
  CPelFrame GetFrameInParent() const { return CPelFrame(m_matrix); }

  virtual bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }

 private:
  sglMat4<float> m_matrix;
  bool m_shown = true;
};

class CPelAssyGroup;

// A node of the assembly tree.
class CPelAssyNode : public CPelModifiable, public CPelDraw {
 public:
  CPelAssyNode() = default;
  ~CPelAssyNode() override;
  // The group holding this node, or null.
  CPelAssyGroup* GetParent() const { return m_parent; }

 private:
  friend class CPelAssyGroup;
  CPelAssyGroup* m_parent = nullptr;
};

// A node with children, kept in the order they were added (as sglGroup keeps its own), so
// that whoever walks the tree meets siblings in the order the document was given them.
class CPelAssyGroup : public virtual CPelAssyNode {
 public:
  CPelAssyGroup() = default;
  // Deletes the children.
  ~CPelAssyGroup() override;

  const std::vector<CPelAssyNode*>& GetChilds() const { return m_children; }
  // Adopts `child`; refuses (false) null, a node that has a parent, and the group itself or
  // one of its ancestors (which would make a cycle).
  bool AddChild(CPelAssyNode* child);
  // Gives `child` back to the caller (not deleted); false when it is not a child. The others
  // keep their order.
  bool RemoveChild(CPelAssyNode* child);

 private:
  std::vector<CPelAssyNode*> m_children;
};

// A group with a placement of its own (written as a transform by exporters).
class CPelKAssyGroup : public CPelAssyGroup {
 public:
  CPelKAssyGroup() = default;
  ~CPelKAssyGroup() override;
};

// The root of a document's assembly tree.
class CPelAssyRoot : public CPelKAssyGroup {
 public:
  CPelAssyRoot() = default;
  ~CPelAssyRoot() override;
};

// A texture of an actor: the host texture (a reference is held) and its texture matrix.
class CPelTexture {
 public:
  explicit CPelTexture(sglTexture* texture = nullptr);
  ~CPelTexture();
  CPelTexture(const CPelTexture&) = delete;
  CPelTexture& operator=(const CPelTexture&) = delete;

  sglTexture* GetTexture() const { return m_texture; }
  const sglMat4<float>& GetTexMatrix() const { return m_tex_matrix; }
  void SetTexMatrix(const sglMat4<float>& matrix) { m_tex_matrix = matrix; }

 private:
  sglTexture* m_texture = nullptr;
  sglMat4<float> m_tex_matrix;
};

// Something the document shows through a scene-graph node (its presentable).
class CPelActor : public virtual CPelAssyNode {
 public:
  CPelActor() = default;
  ~CPelActor() override;

  sglNode* GetPresentable() const { return m_presentable; }
  // Takes a reference on `node` (null allowed) and releases the node held before.
  void SetPresentable(sglNode* node);

  // True when the actor has a texture and texturing is enabled.
  bool HasTexture() const { return m_texture_enabled && !m_textures.empty(); }
  // Texture `index`, or null.
  CPelTexture* GetTexture(unsigned int index) const;
  unsigned int GetNumTextures() const { return static_cast<unsigned int>(m_textures.size()); }
  // Appends a texture (owned; null refused).
  bool AddTexture(CPelTexture* texture);
  // Texturing on or off (on by default); off makes HasTexture() false, textures kept.
  void EnableTexture(bool on) { m_texture_enabled = on; }

 private:
  sglNode* m_presentable = nullptr;
  std::vector<std::unique_ptr<CPelTexture>> m_textures;
  bool m_texture_enabled = true;
};

// An actor whose presentable is a geode of geometry sets.
class CPelActorMesh : public CPelActor {
 public:
  CPelActorMesh() = default;
  ~CPelActorMesh() override;
};

// Nodes of the host scene graph: groups, transforms, levels of detail, switches, billboards
// and geodes (the leaves that hold drawables).
#pragma once

#include <vector>

#include "sgl_bound.h"
#include "sgl_drawable.h"
#include "sgl_math.h"
#include "sgl_object.h"
#include "sgl_small_list.h"

class sglNode : public sglObject {
 public:
  sglNode() = default;
  // Deleting a node releases everything it holds.
  ~sglNode() override;

  // Extends `box` by everything drawn under this node, moved by `matrix` (row vectors).
  virtual void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const;
};

// A node with children, kept in the order added.
class sglGroup : public sglNode {
 public:
  sglGroup() = default;
  // Releases the children.
  ~sglGroup() override;

  // Appends `child`. With `take_ref` true (the usual call) the group takes a reference and
  // releases it when the child is removed or the group destroyed; with false the group only
  // points at the child, whose owner must keep it alive while the group holds it.
  // Refuses (false) a null child and the group itself.
  virtual bool addChild(sglNode* child, bool take_ref = true);
  // Removes the first occurrence of `child`; false when it is not a child.
  virtual bool removeChild(sglNode* child);
  // Puts `replacement` at position `index` (the group takes a reference); false out of range
  // or for a null replacement.
  bool setChild(unsigned int index, sglNode* replacement);
  // Removes the child at position `index`; false out of range.
  bool removeChildAt(unsigned int index);
  unsigned int getNumChildren() const { return static_cast<unsigned int>(m_children.size()); }
  // Child `index`, or null out of range.
  sglNode* getChild(unsigned int index) const {
    return index < m_children.size() ? m_children[index].node : nullptr;
  }
  // Position of the first occurrence of `child`, or -1.
  int findChild(const sglNode* child) const;

  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  struct Child {
    sglNode* node;
    bool counted;
  };
  // The children in order: the first two in place (most groups hold two or fewer).
  using ChildList = sglSmallList<Child, 2>;
  static void release(const Child& c);
  ChildList m_children;
};

// A group whose children are placed by a matrix (row vectors: p' = p * M).
template <typename T>
class sglTransform : public sglGroup {
 public:
  sglTransform() = default;
  void setMatrix(const sglMat4<T>& matrix) { m_matrix = matrix; }
  const sglMat4<T>& getMatrix() const { return m_matrix; }

  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  sglMat4<T> m_matrix;
};

template <typename T>
void sglTransform<T>::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  sglMat4<float> local;
  for (int i = 0; i < 16; ++i) local[i] = static_cast<float>(m_matrix[i]);
  sglGroup::expandBound(box, local * matrix);
}
extern template class sglTransform<float>;

// Levels of detail: child k is drawn for viewing distances from range k to range k + 1.
class sglLOD : public sglGroup {
 public:
  sglLOD() = default;
  ~sglLOD() override;
  // Sets range `index`; the list grows (with zeros) to reach it.
  void setRange(unsigned int index, float range);
  // Range `index`, or 0 out of range.
  float getRange(unsigned int index) const;
  unsigned int getNumRanges() const { return static_cast<unsigned int>(m_ranges.size()); }

 private:
  std::vector<float> m_ranges;
};

// Draws the selected child: an index, or ALL (-1) for every child, or NONE (-2) for none.
// Values are kept as given, without a range check.
class sglSwitch : public sglGroup {
 public:
  enum { ALL = -1, NONE = -2 };
  sglSwitch() = default;
  ~sglSwitch() override;
  void setSelectedChild(int value) { m_selected = value; }
  int getSelectedChild() const { return m_selected; }

  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  int m_selected = ALL;
};

// Turns its children towards the viewer, about an axis or about a point.
class sglBillboard : public sglGroup {
 public:
  enum ModeEnum { POINT_ROT_EYE = 0, POINT_ROT_WORLD = 1, AXIAL_ROT = 2 };
  sglBillboard() = default;
  ~sglBillboard() override;
  void setAxis(const sglVec3<double>& axis) { m_axis = axis; }
  void setAxis(double x, double y, double z) { m_axis = {x, y, z}; }
  const sglVec3<double>& getAxis() const { return m_axis; }
  void setMode(ModeEnum mode) { m_mode = mode; }
  ModeEnum getMode() const { return m_mode; }

 private:
  sglVec3<double> m_axis{0.0, 0.0, 1.0};
  ModeEnum m_mode = AXIAL_ROT;
};

// A leaf holding drawables, kept in the order added; it holds a reference on each.
class sglGeode : public sglNode {
 public:
  sglGeode() = default;
  ~sglGeode() override;

  // Appends `drawable` and takes a reference; refuses (false) null.
  bool addGeometry(sglDrawable* drawable);
  // Removes the first occurrence of `drawable`; false when it is not held.
  bool removeGeometry(sglDrawable* drawable);
  unsigned int getNumGeometries() const { return static_cast<unsigned int>(m_drawables.size()); }
  // Drawable `index`, or null out of range.
  sglDrawable* getGeometry(unsigned int index) const {
    return index < m_drawables.size() ? m_drawables[index] : nullptr;
  }

  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  // The first drawable in place (most geodes hold one or none).
  sglSmallList<sglDrawable*, 1> m_drawables;
};

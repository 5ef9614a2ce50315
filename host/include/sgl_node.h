// Nodes of the host scene graph: groups, transforms, levels of detail, switches, billboards
// and geodes (the leaves that hold drawables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sgl_bound.h"
#include "sgl_drawable.h"
#include "sgl_math.h"
#include "sgl_object.h"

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
  // Puts `replacement` in the place of `child` (same position); false when `child` is not
  // a child or `replacement` is null.
  bool replaceChild(sglNode* child, sglNode* replacement);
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
  // The children in order: the first two in place (most groups hold two or fewer), more in an
  // array of their own.
  class ChildList {
   public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() {
      if (m_data != m_in_place) delete[] m_data;
    }
    std::size_t size() const { return m_size; }
    Child* begin() { return m_data; }
    Child* end() { return m_data + m_size; }
    const Child* begin() const { return m_data; }
    const Child* end() const { return m_data + m_size; }
    Child& operator[](std::size_t i) { return m_data[i]; }
    const Child& operator[](std::size_t i) const { return m_data[i]; }
    void push_back(const Child& c);
    void erase(std::size_t i);
    // Empties the list and hands over what it held: in `kept` when it held them in place, else
    // in an array of new[] that the caller deletes.
    std::pair<Child*, std::size_t> detach(Child (&kept)[2]);

   private:
    Child m_in_place[2];
    Child* m_data = m_in_place;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 2;
  };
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
  void setCenter(const sglVec3<float>& center) { m_center = center; }
  const sglVec3<float>& getCenter() const { return m_center; }

 private:
  std::vector<float> m_ranges;
  sglVec3<float> m_center;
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
  unsigned int getNumGeometries() const {
    return m_first ? 1u + static_cast<unsigned int>(m_more.size()) : 0u;
  }
  // Drawable `index`, or null out of range.
  sglDrawable* getGeometry(unsigned int index) const {
    if (index == 0) return m_first;
    return index - 1 < m_more.size() ? m_more[index - 1] : nullptr;
  }

  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  // The first drawable apart (most geodes hold one or none), the others after it in m_more.
  sglDrawable* m_first = nullptr;
  std::vector<sglDrawable*> m_more;
};

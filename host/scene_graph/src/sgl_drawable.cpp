// Drawables, their states, and the geometry sets.
#include "sgl_drawable.h"

#include <cmath>

// Takes one reference for each non-null entry, which the destructor gives back. Null entries stay
// in the list, so the others keep their positions; a statelet listed twice is referenced twice.
sglDrawable::StateElement::StateElement(const std::vector<sglStatelet*>& statelets,
                                        std::vector<sglTexCoords> texcoords)
    : m_statelets(statelets), m_texcoords(std::move(texcoords)) {
  for (sglStatelet* s : m_statelets)
    if (s) s->ref();
}

sglDrawable::StateElement::~StateElement() {
  for (sglStatelet* s : m_statelets)
    if (s) s->unref();
}

// The new statelets are referenced before the old ones are released, so one that is in both lists
// and has no other owner is not destroyed in between.
void sglDrawable::StateElement::assign(const std::vector<sglStatelet*>& statelets,
                                       std::vector<sglTexCoords> texcoords) {
  // A copy, since the argument may be the very list being replaced. After the swap it holds the
  // previous entries, whose references the last loop drops.
  std::vector<sglStatelet*> old(statelets);
  for (sglStatelet* s : old)
    if (s) s->ref();
  old.swap(m_statelets);
  m_texcoords = std::move(texcoords);
  for (sglStatelet* s : old)
    if (s) s->unref();
}

sglDrawable::~sglDrawable() = default;

void sglDrawable::setState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                           const sglTexCoords& texcoords) {
  std::vector<sglTexCoords> list;
  list.push_back(texcoords);
  putState(index, statelets, std::move(list));
}

// A null pointer makes a state without texture coordinates, where the overload taking a reference
// stores exactly one entry.
void sglDrawable::setState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                           sglTexCoords* texcoords) {
  std::vector<sglTexCoords> list;
  if (texcoords) list.push_back(*texcoords);
  putState(index, statelets, std::move(list));
}

// State 0 lives in the drawable itself, state i in m_more_states[i - 1]. Setting index 3 on a
// drawable with one state resizes the vector to 3 and raises the count to 4; the slots of states 1
// and 2 stay null until they are set.
void sglDrawable::putState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                           std::vector<sglTexCoords> texcoords) {
  if (index >= m_num_states) {
    if (index > 0) m_more_states.resize(index);
    m_num_states = index + 1;
  }
  if (index == 0) {
    m_state0.assign(statelets, std::move(texcoords));
    // The count alone cannot tell this: setting state 2 first makes it 3 while state 0 is still
    // unset.
    m_has_state0 = true;
    return;
  }
  // The new state takes its references before the old one drops its own.
  auto fresh = std::make_unique<StateElement>(statelets, std::move(texcoords));
  m_more_states[index - 1] = std::move(fresh);
}

void sglDrawable::expandBound(sglBoxBound&, const sglMat4<float>&) const {}

namespace {

void assign_attribute(sglAttribute& slot, sglDataPtr* data, int binding, int type, int components,
                      int stride, int offset) {
  sglAssignRef(slot.data, data);
  slot.binding = binding;
  slot.type = type;
  slot.components = components;
  slot.stride = stride;
  slot.offset = offset;
}

void assign_index_list(sglIndexList& slot, sglDataPtr* data, int stride, int offset) {
  sglAssignRef(slot.data, data);
  slot.stride = stride;
  slot.offset = offset;
}

// Nulls the pointer as well, so a second call on the same slot does nothing.
void release(sglDataPtr*& p) {
  if (p) p->unref();
  p = nullptr;
}

}  // namespace

sglGeoSet::~sglGeoSet() {
  release(m_coords.data);
  release(m_normals.data);
  release(m_colors.data);
}

void sglGeoSet::makeDeferredGeometry() const {
  // Cleared before the build, so that makeGeometry can call setters that begin with make() while
  // the set no longer counts as deferred.
  m_deferred = false;
  // Sets are made on the heap and handed over as non-const objects; only reading is const.
  const_cast<sglGeoSet*>(this)->makeGeometry();
}

void sglGeoSet::setCoordList(sglDataPtr* data, int type, int components, int stride, int offset) {
  // Deferred geometry is settled first, so that a later build cannot replace the list given here.
  make();
  assign_attribute(m_coords, data, PER_VERTEX, type, components, stride, offset);
}

// Takes no component count, unlike the coordinate and colour setters: a normal is recorded as
// three components.
void sglGeoSet::setNormalList(int binding, sglDataPtr* data, int type, int stride, int offset) {
  make();
  assign_attribute(m_normals, data, binding, type, 3, stride, offset);
}

void sglGeoSet::setColorList(int binding, sglDataPtr* data, int type, int components, int stride,
                             int offset) {
  assign_attribute(m_colors, data, binding, type, components, stride, offset);
}

// Transforms each point before adding it, which under a rotation fits closer than transforming the
// corners of a finished box. Points that no index refers to count too. Without readable points the
// box stays as it was.
void sglGeoSet::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  made();
  // Only float triples can be read as points.
  if (!m_coords.data || m_coords.type != FLOAT || m_coords.components != 3) return;
  const auto* points = static_cast<const sglVec3<float>*>(m_coords.data->getData());
  if (!points) return;
  const unsigned int n = m_coords.data->getNumElements();
  for (unsigned int i = 0; i < n; ++i) box.expandToInclude(matrix.xformPt(points[i]));
}

sglTriangleSet::~sglTriangleSet() = default;

// Gives back the four index lists; release passes over those that are null.
sglIndexedGeoSet::~sglIndexedGeoSet() {
  release(m_coord_index.data);
  release(m_normal_index.data);
  release(m_color_index.data);
  release(m_texcoord_index.data);
}

sglIndexedTriangleSet::~sglIndexedTriangleSet() = default;

void sglIndexedGeoSet::setCoordIndexList(sglDataPtr* indices, int stride, int offset) {
  make();
  assign_index_list(m_coord_index, indices, stride, offset);
}
void sglIndexedGeoSet::setNormalIndexList(sglDataPtr* indices, int stride, int offset) {
  make();
  assign_index_list(m_normal_index, indices, stride, offset);
}
void sglIndexedGeoSet::setColorIndexList(sglDataPtr* indices, int stride, int offset) {
  make();
  assign_index_list(m_color_index, indices, stride, offset);
}
void sglIndexedGeoSet::setTexCoordIndexList(sglDataPtr* indices, int stride, int offset) {
  make();
  assign_index_list(m_texcoord_index, indices, stride, offset);
}

sglIndexedGeoStripSet::~sglIndexedGeoStripSet() { release(m_lengths); }

void sglIndexedGeoStripSet::setPrimLengths(sglDataPtr* lengths) {
  sglAssignRef(m_lengths, lengths);
}

sglIndexedTriangleStripSet::~sglIndexedTriangleStripSet() = default;

sglMonoIndexedGeoStripSet::~sglMonoIndexedGeoStripSet() {
  release(m_index.data);
  release(m_lengths);
}

sglMonoIndexedTriangleStripSet::~sglMonoIndexedTriangleStripSet() = default;

// Stores into m_index, the one index list this set releases in its destructor.
void sglMonoIndexedGeoStripSet::setCoordIndexList(sglDataPtr* indices, int stride, int offset) {
  assign_index_list(m_index, indices, stride, offset);
}

void sglMonoIndexedGeoStripSet::setPrimLengths(sglDataPtr* lengths) {
  sglAssignRef(m_lengths, lengths);
}

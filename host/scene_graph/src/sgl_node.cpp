// Scene-graph nodes.
#include "sgl_node.h"

#include <algorithm>
#include <utility>

// Implements the child and drawable lists of the scene graph, with the reference counts that keep
// their entries alive, and the walk that grows a bounding box. Groups pass the box and matrix down
// to their children, a switch narrows that to its selection, and geodes end the walk by handing
// both to their drawables. Removal takes an entry off its list before dropping the reference,
// since that may delete the object.
sglNode::~sglNode() = default;

void sglNode::expandBound(sglBoxBound&, const sglMat4<float>&) const {}

sglGroup::~sglGroup() {
  // Detach first: a child's destructor must never see a half-emptied parent list.
  const ChildList children(std::move(m_children));
  for (const Child& c : children) release(c);
}

// An entry added without a reference was never counted, so it must not be unreferenced here.
void sglGroup::release(const Child& c) {
  if (c.counted) c.node->unref();
}

// With `take_ref` false the caller must keep the child alive while it is listed. A child added
// twice has two entries, each with its own `take_ref`.
bool sglGroup::addChild(sglNode* child, bool take_ref) {
  if (!child || child == this) return false;
  if (take_ref) child->ref();
  m_children.push_back({child, take_ref});
  return true;
}

bool sglGroup::removeChild(sglNode* child) {
  auto it = std::find_if(m_children.begin(), m_children.end(),
                         [child](const Child& c) { return c.node == child; });
  if (it == m_children.end()) return false;
  // Copied because the erase invalidates the iterator; only the first matching entry goes.
  const Child gone = *it;
  m_children.erase(static_cast<std::size_t>(it - m_children.begin()));
  release(gone);
  return true;
}

bool sglGroup::setChild(unsigned int index, sglNode* replacement) {
  if (index >= m_children.size() || !replacement || replacement == this) return false;
  // Referenced before the old entry is released: putting a node held once back in its own slot
  // goes from 1 to 2 to 1, where the other order would delete it.
  replacement->ref();
  const Child gone = m_children[index];
  m_children[index] = {replacement, true};
  release(gone);
  return true;
}

bool sglGroup::removeChildAt(unsigned int index) {
  if (index >= m_children.size()) return false;
  const Child gone = m_children[index];
  m_children.erase(index);
  release(gone);
  return true;
}

int sglGroup::findChild(const sglNode* child) const {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].node == child) return static_cast<int>(i);
  return -1;
}

void sglGroup::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  for (const Child& c : m_children) c.node->expandBound(box, matrix);
}

template class sglTransform<float>;

sglLOD::~sglLOD() = default;

// Gaps are filled with 0: setting index 2 to 50 on an empty list gives 0, 0, 50. Widening before
// the +1 keeps the largest index from wrapping to 0.
void sglLOD::setRange(unsigned int index, float range) {
  if (index >= m_ranges.size()) m_ranges.resize(std::size_t(index) + 1, 0.0f);
  m_ranges[index] = range;
}

float sglLOD::getRange(unsigned int index) const {
  return index < m_ranges.size() ? m_ranges[index] : 0.0f;
}

sglSwitch::~sglSwitch() = default;

// A negative selection other than ALL adds nothing to the box, nor does an index for which
// getChild returns null.
void sglSwitch::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  if (m_selected == ALL) {
    sglGroup::expandBound(box, matrix);
  } else if (m_selected >= 0) {
    if (sglNode* child = getChild(static_cast<unsigned int>(m_selected)))
      child->expandBound(box, matrix);
  }
}

sglBillboard::~sglBillboard() = default;

sglGeode::~sglGeode() {
  const sglSmallList<sglDrawable*, 1> drawables(std::move(m_drawables));
  for (sglDrawable* d : drawables) d->unref();
}

bool sglGeode::addGeometry(sglDrawable* drawable) {
  if (!drawable) return false;
  drawable->ref();
  m_drawables.push_back(drawable);
  return true;
}

// Null is never found, as addGeometry refuses it, so the unref below always has an object.
bool sglGeode::removeGeometry(sglDrawable* drawable) {
  auto it = std::find(m_drawables.begin(), m_drawables.end(), drawable);
  if (it == m_drawables.end()) return false;
  m_drawables.erase(static_cast<std::size_t>(it - m_drawables.begin()));
  drawable->unref();
  return true;
}

void sglGeode::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  for (const sglDrawable* d : m_drawables) d->expandBound(box, matrix);
}

// Axis-aligned bounding boxes.
#include "sgl_bound.h"

#include <algorithm>
#include <cmath>

// The minimum lies above the maximum on every axis, which no box grown from points can have.
void sglBoxBound::makeEmpty() {
  m_min = {1.0f, 1.0f, 1.0f};
  m_max = {-1.0f, -1.0f, -1.0f};
}

void sglBoxBound::expandToInclude(const sglVec3<float>& p) {
  // A NaN taken as the first point would stay in the corners, since comparisons with it are false.
  if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return;
  if (isEmpty()) {
    m_min = p;
    m_max = p;
    return;
  }
  m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
  m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
}

void sglBoxBound::expandToInclude(const sglBoxBound& box) {
  // The corners of an empty box are markers, not points.
  if (box.isEmpty()) return;
  expandToInclude(box.m_min);
  expandToInclude(box.m_max);
}

float sglBoxBound::getDiagonalLength() const {
  if (isEmpty()) return 0.0f;
  return (m_max - m_min).length();
}

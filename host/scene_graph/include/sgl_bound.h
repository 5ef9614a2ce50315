// Axis-aligned bounding box.
#pragma once

#include "sgl_math.h"

class sglBoxBound {
 public:
  sglBoxBound() = default;
  sglBoxBound(const sglVec3<float>& min, const sglVec3<float>& max) : m_min(min), m_max(max) {}

  // Holds no point afterwards.
  void makeEmpty();
  // Grows to hold `p`; a point with a not-a-number component is ignored.
  void expandToInclude(const sglVec3<float>& p);
  void expandToInclude(const sglBoxBound& box);
  // True when the box holds no point (min above max on some axis).
  bool isEmpty() const { return m_min.x > m_max.x || m_min.y > m_max.y || m_min.z > m_max.z; }
  const sglVec3<float>& getMin() const { return m_min; }
  const sglVec3<float>& getMax() const { return m_max; }
  sglVec3<float> getCenter() const { return (m_min + m_max) * 0.5f; }
  // Length of max - min; 0 when empty.
  float getDiagonalLength() const;

 protected:
  sglVec3<float> m_min{1.0f, 1.0f, 1.0f};
  sglVec3<float> m_max{-1.0f, -1.0f, -1.0f};
};

// Frames: orthonormalisation and point transformation.
#include "pel_frame.h"

#include <cmath>

// Builds a frame's matrix with the axes in rows 0 to 2 and the origin in row 3, and moves points
// in place by a given matrix.
CPelFrame::CPelFrame(const sglVec3<float>& origin, const sglVec3<float>& vx,
                     const sglVec3<float>& vy, const sglVec3<float>& vz) {
  m_matrix.setRow(0, vx, 0.0f);
  m_matrix.setRow(1, vy, 0.0f);
  m_matrix.setRow(2, vz, 0.0f);
  m_matrix.setRow(3, origin, 1.0f);
}

void CPelFrame::NormalizeOrthoAlongZ() {
}

void CPelFrame::TransformPoint(const sglMat4<float>& matrix, sglVec3<float>& point) {
  point = matrix.xformPt(point);
}

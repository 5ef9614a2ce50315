// Placements of the document: a frame (origin and three axes) and a location holding one.
#pragma once

#include "sgl_math.h"

// A frame given by its matrix from local to global coordinates (row vectors: rows 0 to 2
// are the X, Y and Z axes, elements 12 to 14 the origin).
class CPelFrame {
 public:
  CPelFrame() = default;
  explicit CPelFrame(const sglMat4<float>& local_to_global) : m_matrix(local_to_global) {}
  CPelFrame(const sglVec3<float>& origin, const sglVec3<float>& vx, const sglVec3<float>& vy,
            const sglVec3<float>& vz);

  void SetMatLocalToGlobal(const sglMat4<float>& matrix) { m_matrix = matrix; }
  const sglMat4<float>& GetMatLocalToGlobal() const { return m_matrix; }

  sglVec3<float> GetOrigin() const { return m_matrix.getRow(3); }
  sglVec3<float> GetVx() const { return m_matrix.getRow(0); }
  sglVec3<float> GetVy() const { return m_matrix.getRow(1); }
  sglVec3<float> GetVz() const { return m_matrix.getRow(2); }

  // Makes the axes orthonormal and right-handed, keeping the origin and the direction of Z:
  // Z is normalised, Y loses its part along Z and is normalised, X becomes Y x Z. A mirrored
  // frame therefore comes out with X reversed. The fourth column becomes (0, 0, 0, 1).
  // Degenerate input: a zero Z becomes X x Y (or +Z if that is zero too); a Y that is zero or
  // parallel to Z is rebuilt from X (or from any axis not parallel to Z).
  void NormalizeOrthoAlongZ();

  // Moves `point` in place: point = (point, 1) * matrix, the fourth column not applied.
  static void TransformPoint(const sglMat4<float>& matrix, sglVec3<float>& point);

 private:
  sglMat4<float> m_matrix;
};

// A placement in the document.
class CPelLocation {
 public:
  CPelLocation() = default;
  explicit CPelLocation(const CPelFrame& frame) : m_frame(frame) {}
  const CPelFrame& GetFrame() const { return m_frame; }

 private:
  CPelFrame m_frame;
};

// The host's analytic primitives: triangle sets generated from a size and tessellation
// counts, with outward normals (one per vertex) and counter-clockwise front faces.
//
// Placement in the host frame (z is the primitives' axis):
//   sglCube(sx, sy, sz)            spans [0, sx] x [0, sy] x [0, sz];
//   sglCone(n, h, r)               base disc of radius r at z = 0 centred on the z axis,
//                                  apex at (0, 0, h); n segments around;
//   sglCylinder(n, m, h, r0, r1, closed)  along z from 0 (radius r0) to h (radius r1),
//                                  n segments around, m bands along z, end discs if closed;
//   sglSphere(n, m, r)             radius r centred at (r/2, r/2, r/2), poles on the z axis,
//                                  n segments around, m bands from pole to pole.
// Counts are clamped to workable values: at least 3 segments around, 1 band along a
// cylinder, 2 bands on a sphere; at most 1024 of each. Sizes are used as given.
// Each primitive is an indexed triangle set: a vertex (coordinate and normal, data type 6,
// per-vertex normals) is shared only by corners of the same position and the same normal, so
// flat faces keep their own vertices at edges; one index list serves coordinates and normals.
// The vertices are made the first time the geometry is read, not by the constructor; the
// triangle count and the bounds (expandBound) are told without making them. A colour list set
// by the caller is kept and applies (binding 1: one colour for all).
// Each class also tells, from the same counts, the size of its primitive once made (at most:
// sizes of zero make fewer vertices), so that a loader can weigh a primitive before it makes one.
#pragma once

#include <cstdint>

#include "sgl_drawable.h"

// Receives a primitive's triangles as they are generated (see sgl_primitives.cpp).
class sglTriangleSink;

// The size of a made primitive: its vertices (a coordinate and a normal each) and its triangles
// (three entries of its one index list each).
struct sglPrimitiveSize {
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
  // Bytes of its vertex and index lists.
  std::uint64_t bytes() const {
    return vertices * 2 * sizeof(sglVec3<float>) + triangles * 3 * sizeof(unsigned int);
  }
};

// What the four primitives share: their triangles come from one generate(), which makes the
// geometry the first time it is read, and counts and bounds it without making it.
class sglAnalyticPrimitive : public sglIndexedTriangleSet {
 public:
  ~sglAnalyticPrimitive() override;
  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 protected:
  sglAnalyticPrimitive() { deferGeometry(); }
  // Hands the primitive's triangles, one by one, to `out`.
  virtual void generate(sglTriangleSink& out) const = 0;

 private:
  void makeGeometry() override;
  unsigned int deferredNumPrims() const override;
};

class sglCube : public sglAnalyticPrimitive {
 public:
  sglCube(float sx, float sy, float sz);
  static sglPrimitiveSize sizeFor();
  ~sglCube() override;
  float getSizeX() const { return m_sx; }
  float getSizeY() const { return m_sy; }
  float getSizeZ() const { return m_sz; }
  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 private:
  void generate(sglTriangleSink& out) const override;
  unsigned int deferredNumPrims() const override;
  template <typename F>
  void forEachFace(F face) const;
  float m_sx, m_sy, m_sz;
};

class sglCone : public sglAnalyticPrimitive {
 public:
  sglCone(unsigned int num_segments, float height, float radius);
  static sglPrimitiveSize sizeFor(unsigned int num_segments);
  ~sglCone() override;
  unsigned int getNumSegments() const { return m_segments; }
  float getHeight() const { return m_height; }
  float getRadius() const { return m_radius; }

 private:
  void generate(sglTriangleSink& out) const override;
  unsigned int m_segments;
  float m_height, m_radius;
};

class sglCylinder : public sglAnalyticPrimitive {
 public:
  sglCylinder(unsigned int num_segments, unsigned int num_bands, float height, float bottom_radius,
              float top_radius, bool closed);
  static sglPrimitiveSize sizeFor(unsigned int num_segments, unsigned int num_bands, bool closed);
  ~sglCylinder() override;
  unsigned int getNumSegments() const { return m_segments; }
  unsigned int getNumBands() const { return m_bands; }
  float getHeight() const { return m_height; }
  float getBottomRadius() const { return m_bottom_radius; }
  float getTopRadius() const { return m_top_radius; }
  bool isClosed() const { return m_closed; }

 private:
  void generate(sglTriangleSink& out) const override;
  unsigned int m_segments, m_bands;
  float m_height, m_bottom_radius, m_top_radius;
  bool m_closed;
};

class sglSphere : public sglAnalyticPrimitive {
 public:
  sglSphere(unsigned int num_segments, unsigned int num_bands, float radius);
  static sglPrimitiveSize sizeFor(unsigned int num_segments, unsigned int num_bands);
  ~sglSphere() override;
  unsigned int getNumSegments() const { return m_segments; }
  unsigned int getNumBands() const { return m_bands; }
  float getRadius() const { return m_radius; }

 private:
  void generate(sglTriangleSink& out) const override;
  unsigned int m_segments, m_bands;
  float m_radius;
};

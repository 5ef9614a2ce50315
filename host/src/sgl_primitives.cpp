// Analytic primitives: triangle lists generated from sizes and counts.
#include "sgl_primitives.h"

// The constructors here only store their arguments and generate no triangles; a zero or negative
// size is accepted without a check.
sglCube::sglCube(float sx, float sy, float sz) : m_sx(sx), m_sy(sy), m_sz(sz) {}

sglCone::sglCone(unsigned int num_segments, float height, float radius)
    : m_segments(num_segments), m_height(height), m_radius(radius) {}

// Neither the two radii nor the two counts are checked against each other or against zero, so a
// caller must pass usable values.
sglCylinder::sglCylinder(unsigned int num_segments, unsigned int num_bands, float height,
                         float bottom_radius, float top_radius, bool closed)
    : m_segments(num_segments), m_bands(num_bands), m_height(height),
      m_bottom_radius(bottom_radius), m_top_radius(top_radius), m_closed(closed) {}

sglSphere::sglSphere(unsigned int num_segments, unsigned int num_bands, float radius)
    : m_segments(num_segments), m_bands(num_bands), m_radius(radius) {}

// Analytic primitives: indexed triangle sets generated from sizes and counts when their
// geometry is first read (see sgl_primitives.h for where each primitive lies in the host
// frame).
#include "sgl_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kMaxCount = 1024;
constexpr double kPi = 3.14159265358979323846;

unsigned int clamp_count(unsigned int n, unsigned int lowest) {
  return std::clamp(n, lowest, kMaxCount);
}

using Vec = sglVec3<float>;

Vec make_vec(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Two corners share a vertex exactly when their positions and normals are equal bit for bit,
// so every corner keeps its own values (zeros their sign too).
bool same_bits(const Vec& p, const Vec& n, const Vec& q, const Vec& m) {
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are what is compared
  return std::memcmp(&p, &q, sizeof p) == 0 && std::memcmp(&n, &m, sizeof n) == 0;
}

std::size_t hash_bits(const Vec& p, const Vec& n) {
  std::uint32_t words[6];
  std::memcpy(words, &p, sizeof p);
  std::memcpy(words + 3, &n, sizeof n);
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

// Takes a primitive's triangles as they are generated, corners in drawing order.
class sglTriangleSink {
 public:
  void add(const Vec& a, const Vec& na, const Vec& b, const Vec& nb, const Vec& c, const Vec& nc) {
    if (turned(a, na, b, nb, c, nc)) {
      take(a, na, c, nc, b, nb);
    } else {
      take(a, na, b, nb, c, nc);
    }
  }
  // Whether add() hands the triangle on as a, c, b. Front faces are counter-clockwise seen from
  // the side the normals point to; sizes of either sign keep that rule.
  static bool turned(const Vec& a, const Vec& na, const Vec& b, const Vec& nb, const Vec& c,
                     const Vec& nc) {
    const Vec face = (b - a).cross(c - a);
    return face.dot(na + nb + nc) < 0.0f;
  }
  // A quad a b c d (in order round its edge) as two triangles.
  void addQuad(const Vec& a, const Vec& na, const Vec& b, const Vec& nb, const Vec& c,
               const Vec& nc, const Vec& d, const Vec& nd) {
    add(a, na, b, nb, c, nc);
    add(a, na, c, nc, d, nd);
  }

 protected:
  ~sglTriangleSink() = default;
  virtual void take(const Vec& a, const Vec& na, const Vec& b, const Vec& nb, const Vec& c,
                    const Vec& nc) = 0;
};

namespace {

// Collects triangles with one normal per vertex.
class TriangleList final : public sglTriangleSink {
 public:
  // Hands the triangles to `set` as an indexed set: corners of the same position and normal
  // share a vertex, numbered in the order the corners first appear. The vertices are found
  // through an open-addressing table of vertex numbers, twice as large as the corners.
  void store(sglIndexedGeoSet& set) {
    const auto n = static_cast<unsigned int>(m_points.size() / 3);
    std::vector<Vec> points, normals;
    points.reserve(m_points.size());
    normals.reserve(m_points.size());
    std::vector<unsigned int> index(m_points.size());
    constexpr unsigned int kFree = ~0u;
    std::size_t size = 16;
    while (size < 2 * m_points.size()) size *= 2;
    std::vector<unsigned int> table(size, kFree);
    for (std::size_t k = 0; k < m_points.size(); ++k) {
      const Vec& p = m_points[k];
      const Vec& q = m_normals[k];
      std::size_t slot = hash_bits(p, q) & (size - 1);
      while (table[slot] != kFree && !same_bits(points[table[slot]], normals[table[slot]], p, q))
        slot = (slot + 1) & (size - 1);
      if (table[slot] == kFree) {
        table[slot] = static_cast<unsigned int>(points.size());
        points.push_back(p);
        normals.push_back(q);
      }
      index[k] = table[slot];
    }
    // The lists are kept for the life of the scene: without the slack of their growth.
    points.shrink_to_fit();
    normals.shrink_to_fit();
    auto* shared_index = new sglVectorDataPtr<unsigned int>(std::move(index));
    set.setCoordList(new sglVectorDataPtr<Vec>(std::move(points)), sglGeoSet::FLOAT, 3, 0, 0);
    set.setNormalList(sglGeoSet::PER_VERTEX, new sglVectorDataPtr<Vec>(std::move(normals)),
                      sglGeoSet::FLOAT, 0, 0);
    set.setCoordIndexList(shared_index, 0, 0);
    set.setNormalIndexList(shared_index, 0, 0);
    set.setNumPrims(n);
  }

 private:
  void take(const Vec& a, const Vec& na, const Vec& b, const Vec& nb, const Vec& c,
            const Vec& nc) override {
    m_points.insert(m_points.end(), {a, b, c});
    m_normals.insert(m_normals.end(), {na, nb, nc});
  }
  std::vector<Vec> m_points;
  std::vector<Vec> m_normals;
};

// Counts the triangles, keeping none.
class TriangleCounter final : public sglTriangleSink {
 public:
  unsigned int count() const { return m_count; }

 private:
  void take(const Vec&, const Vec&, const Vec&, const Vec&, const Vec&, const Vec&) override {
    ++m_count;
  }
  unsigned int m_count = 0;
};

// Extends a box by the corners moved by a matrix, in the order the made vertices would have
// them (a repeated corner changes nothing), so that the box is that of the made geometry.
class BoundSink final : public sglTriangleSink {
 public:
  BoundSink(sglBoxBound& box, const sglMat4<float>& matrix) : m_box(box), m_matrix(matrix) {}

 private:
  void take(const Vec& a, const Vec&, const Vec& b, const Vec&, const Vec& c, const Vec&) override {
    m_box.expandToInclude(m_matrix.xformPt(a));
    m_box.expandToInclude(m_matrix.xformPt(b));
    m_box.expandToInclude(m_matrix.xformPt(c));
  }
  sglBoxBound& m_box;
  const sglMat4<float>& m_matrix;
};

float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Point on a circle of `radius` at angle step `i` of `n`, at height z.
Vec ring_point(unsigned int i, unsigned int n, double radius, double z) {
  const double a = 2.0 * kPi * double(i % n) / double(n);
  return make_vec(radius * std::cos(a), radius * std::sin(a), z);
}

// Outward normal of a surface of revolution about z whose radius goes from r0 at z = 0 to
// r1 at z = h, at angle `a`.
Vec side_normal(double a, double h, double r0, double r1) {
  Vec n = make_vec(h * std::cos(a), h * std::sin(a), r0 - r1);
  if (n.normalize() == 0.0f) n = make_vec(std::cos(a), std::sin(a), 0.0);
  return n;
}

// The side of a cone or cylinder: `bands` rings of quads (triangles where a radius is 0).
void add_side(sglTriangleSink& out, unsigned int segments, unsigned int bands, double h, double r0,
              double r1) {
  const double sgn = (h < 0.0) != (r0 + r1 < 0.0) ? -1.0 : 1.0;
  for (unsigned int j = 0; j < bands; ++j) {
    const double z0 = h * j / bands, z1 = h * (j + 1) / bands;
    const double ra = r0 + (r1 - r0) * j / bands, rb = r0 + (r1 - r0) * (j + 1) / bands;
    for (unsigned int i = 0; i < segments; ++i) {
      const double a0 = 2.0 * kPi * i / segments, a1 = 2.0 * kPi * (i + 1) / segments;
      const Vec n0 = side_normal(a0, h, r0, r1) * float(sgn);
      const Vec n1 = side_normal(a1, h, r0, r1) * float(sgn);
      const Vec p00 = ring_point(i, segments, ra, z0), p10 = ring_point(i + 1, segments, ra, z0);
      const Vec p01 = ring_point(i, segments, rb, z1), p11 = ring_point(i + 1, segments, rb, z1);
      if (rb == 0.0) {
        // Apex: its normal is taken half-way round the segment.
        const Vec nm = side_normal((a0 + a1) * 0.5, h, r0, r1) * float(sgn);
        out.add(p00, n0, p10, n1, p01, nm);
      } else if (ra == 0.0) {
        const Vec nm = side_normal((a0 + a1) * 0.5, h, r0, r1) * float(sgn);
        out.add(p00, nm, p11, n1, p01, n0);
      } else {
        out.addQuad(p00, n0, p10, n1, p11, n1, p01, n0);
      }
    }
  }
}

// A disc of `radius` at height z facing `normal_z` (+1 up, -1 down).
void add_disc(sglTriangleSink& out, unsigned int segments, double radius, double z,
              float normal_z) {
  if (radius == 0.0) return;
  const Vec n{0.0f, 0.0f, normal_z};
  const Vec centre = make_vec(0.0, 0.0, z);
  for (unsigned int i = 0; i < segments; ++i)
    out.add(centre, n, ring_point(i, segments, radius, z), n,
            ring_point(i + 1, segments, radius, z), n);
}

}  // namespace

sglAnalyticPrimitive::~sglAnalyticPrimitive() = default;

void sglAnalyticPrimitive::makeGeometry() {
  TriangleList out;
  generate(out);
  out.store(*this);
}

unsigned int sglAnalyticPrimitive::deferredNumPrims() const {
  TriangleCounter counter;
  generate(counter);
  return counter.count();
}

void sglAnalyticPrimitive::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  if (!isGeometryDeferred()) return sglGeoSet::expandBound(box, matrix);
  BoundSink bound(box, matrix);
  generate(bound);
}

sglCube::sglCube(float sx, float sy, float sz) : m_sx(sx), m_sy(sy), m_sz(sz) {}

// The six faces in drawing order: each face's outward normal and the numbers of its four
// corners, counter-clockwise seen from outside, with the eight corners (number bit 2 x, bit 1
// y, bit 0 z: corner i j k at i * sx, j * sy, k * sz).
template <typename F>
void sglCube::forEachFace(F face) const {
  const float sizes[3] = {m_sx, m_sy, m_sz};
  Vec corners[8];
  for (int c = 0; c < 8; ++c)
    corners[c] = Vec{((c >> 2) & 1) * m_sx, ((c >> 1) & 1) * m_sy, (c & 1) * m_sz};
  struct Face {
    int axis, side;  // the face lies at coordinate side * size on that axis
    int c[4];        // its corners' numbers
  };
  // clang-format off
  static constexpr Face faces[6] = {
      {0, 0, {0b000, 0b001, 0b011, 0b010}}, {0, 1, {0b100, 0b110, 0b111, 0b101}},
      {1, 0, {0b000, 0b100, 0b101, 0b001}}, {1, 1, {0b010, 0b011, 0b111, 0b110}},
      {2, 0, {0b000, 0b010, 0b110, 0b100}}, {2, 1, {0b001, 0b101, 0b111, 0b011}},
  };
  // clang-format on
  for (const Face& f : faces) {
    Vec n;
    // A negative size mirrors the box, so the face at 0 becomes the far one.
    n[f.axis] = (f.side ? 1.0f : -1.0f) * sign_of(sizes[f.axis]);
    face(n, f.c, corners);
  }
}

void sglCube::generate(sglTriangleSink& out) const {
  forEachFace([&](const Vec& n, const int(&c)[4], const Vec(&corners)[8]) {
    out.addQuad(corners[c[0]], n, corners[c[1]], n, corners[c[2]], n, corners[c[3]], n);
  });
}

// The corners moved by the matrix, each once, in the order the triangles first reach them (the
// first triangle of a face brings three, turned or not, the second the fourth): the box of the
// made vertices, without generating the 36 corners of the triangles.
void sglCube::expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const {
  if (!isGeometryDeferred()) return sglAnalyticPrimitive::expandBound(box, matrix);
  unsigned int reached = 0;
  forEachFace([&](const Vec& n, const int(&c)[4], const Vec(&corners)[8]) {
    const bool turned =
        sglTriangleSink::turned(corners[c[0]], n, corners[c[1]], n, corners[c[2]], n);
    const int order[4] = {c[0], c[turned ? 2 : 1], c[turned ? 1 : 2], c[3]};
    for (const int k : order) {
      if (reached & (1u << k)) continue;
      reached |= 1u << k;
      box.expandToInclude(matrix.xformPt(corners[k]));
    }
  });
}

// Two triangles a face, whatever the sizes.
unsigned int sglCube::deferredNumPrims() const { return 12; }

sglCube::~sglCube() = default;

// Four vertices and two triangles per face.
sglPrimitiveSize sglCube::sizeFor() { return {24, 12}; }

sglCone::sglCone(unsigned int num_segments, float height, float radius)
    : m_segments(num_segments), m_height(height), m_radius(radius) {}

void sglCone::generate(sglTriangleSink& out) const {
  const unsigned int n = clamp_count(m_segments, 3);
  add_side(out, n, 1, m_height, m_radius, 0.0);
  add_disc(out, n, m_radius, 0.0, -sign_of(m_height));
}

sglCone::~sglCone() = default;

// Per segment: a rim vertex and an apex vertex of the side and a rim vertex of the base, one
// side and one base triangle; the side's rim once more where it closes (the normal computed at
// a full turn differs in its last bits), and the base's centre.
sglPrimitiveSize sglCone::sizeFor(unsigned int num_segments) {
  const std::uint64_t n = clamp_count(num_segments, 3);
  return {3 * n + 2, 2 * n};
}

sglCylinder::sglCylinder(unsigned int num_segments, unsigned int num_bands, float height,
                         float bottom_radius, float top_radius, bool closed)
    : m_segments(num_segments),
      m_bands(num_bands),
      m_height(height),
      m_bottom_radius(bottom_radius),
      m_top_radius(top_radius),
      m_closed(closed) {}

void sglCylinder::generate(sglTriangleSink& out) const {
  const unsigned int n = clamp_count(m_segments, 3);
  const unsigned int m = clamp_count(m_bands, 1);
  add_side(out, n, m, m_height, m_bottom_radius, m_top_radius);
  if (m_closed) {
    add_disc(out, n, m_bottom_radius, 0.0, -sign_of(m_height));
    add_disc(out, n, m_top_radius, m_height, sign_of(m_height));
  }
}

sglCylinder::~sglCylinder() = default;

// Per segment: a vertex on each of the side's rings (one more per ring where it closes, as on
// the cone) and two triangles per band; when closed, a rim vertex and a triangle on each end
// disc, and the discs' centres.
sglPrimitiveSize sglCylinder::sizeFor(unsigned int num_segments, unsigned int num_bands,
                                      bool closed) {
  const std::uint64_t n = clamp_count(num_segments, 3), m = clamp_count(num_bands, 1);
  return {(m + 1) * (n + 1) + (closed ? 2 * n + 2 : 0), 2 * n * m + (closed ? 2 * n : 0)};
}

sglSphere::sglSphere(unsigned int num_segments, unsigned int num_bands, float radius)
    : m_segments(num_segments), m_bands(num_bands), m_radius(radius) {}

void sglSphere::generate(sglTriangleSink& out) const {
  const unsigned int n = clamp_count(m_segments, 3);
  const unsigned int m = clamp_count(m_bands, 2);
  const double r = m_radius, c = m_radius * 0.5;
  const float outward = sign_of(m_radius);
  // Direction from the centre at segment i, band j (band 0 starts at the +z pole).
  const auto dir = [&](unsigned int i, unsigned int j) {
    const double polar = kPi * j / m;
    const double a = 2.0 * kPi * double(i % n) / n;
    const double s = j == m ? 0.0 : std::sin(polar);  // exact poles
    return make_vec(s * std::cos(a), s * std::sin(a), j == m ? -1.0 : std::cos(polar));
  };
  const auto point = [&](const Vec& d) { return make_vec(c + r * d.x, c + r * d.y, c + r * d.z); };
  for (unsigned int j = 0; j < m; ++j) {
    for (unsigned int i = 0; i < n; ++i) {
      const Vec da = dir(i, j), db = dir(i, j + 1), dc = dir(i + 1, j + 1), dd = dir(i + 1, j);
      const Vec a = point(da), b = point(db), cc = point(dc), d = point(dd);
      if (j == 0)
        out.add(a, da * outward, b, db * outward, cc, dc * outward);
      else if (j == m - 1)
        out.add(a, da * outward, b, db * outward, d, dd * outward);
      else
        out.addQuad(a, da * outward, b, db * outward, cc, dc * outward, d, dd * outward);
    }
  }
}

sglSphere::~sglSphere() = default;

// Per segment: a vertex on each ring between the poles, one triangle at each pole and two on
// every other band; at each pole up to four vertices (the pole's normals differ only in the
// signs of their zeros).
sglPrimitiveSize sglSphere::sizeFor(unsigned int num_segments, unsigned int num_bands) {
  const std::uint64_t n = clamp_count(num_segments, 3), m = clamp_count(num_bands, 2);
  return {(m - 1) * n + 8, n * (2 * m - 2)};
}

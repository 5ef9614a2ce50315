// The analytic primitives land where VRML97 puts its shapes once the importer's placement
// matrices move them (row vectors, left factor first): Box centred at the origin, Cone with
// its apex at +y, Cylinder along y, Sphere at the origin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "PelSG.h"

namespace {

using V = sglVec3<float>;
using M = sglMat4<float>;
constexpr double kPi = 3.14159265358979323846;

M translate(float x, float y, float z) {
  M m;
  m.makeTrans(x, y, z);
  return m;
}

// Rotation about +x by `angle` for row vectors (rows are the images of the axes).
M rotate_x(double angle) {
  M m;
  m[5] = float(std::cos(angle));
  m[6] = float(std::sin(angle));
  m[9] = float(-std::sin(angle));
  m[10] = float(std::cos(angle));
  return m;
}

struct Mesh {
  std::vector<V> points, normals;
};

Mesh placed(const sglGeoSet& set, const M& m) {
  EXPECT_EQ(set.getPrimType(), 3);
  EXPECT_EQ(set.getCoordAttribute().type, 6);
  EXPECT_EQ(set.getCoordAttribute().components, 3);
  EXPECT_EQ(set.getNormalBinding(), 3);
  const auto* p = static_cast<const V*>(set.getCoordList()->getData());
  const auto* n = static_cast<const V*>(set.getNormalList()->getData());
  const unsigned int count = set.getCoordList()->getNumElements();
  EXPECT_EQ(count, 3 * set.getNumPrims());
  EXPECT_EQ(set.getNormalList()->getNumElements(), count);
  Mesh out;
  for (unsigned int i = 0; i < count; ++i) {
    out.points.push_back(m.xformPt(p[i]));
    V nn = m.xformVec(n[i]);
    out.normals.push_back(nn);
  }
  return out;
}

// Every triangle faces out (counter-clockwise seen from outside a convex solid that holds
// `inside`), every normal is of unit length and points away from `inside`.
void expect_outward(const Mesh& mesh, const V& inside) {
  for (std::size_t t = 0; t < mesh.points.size(); t += 3) {
    const V& a = mesh.points[t];
    const V& b = mesh.points[t + 1];
    const V& c = mesh.points[t + 2];
    const V face = (b - a).cross(c - a);
    ASSERT_GT(face.length(), 0.0f) << "degenerate triangle " << t / 3;
    ASSERT_GT(face.dot(a - inside), 0.0f) << "triangle " << t / 3 << " faces inwards";
    for (std::size_t k = t; k < t + 3; ++k) {
      ASSERT_NEAR(mesh.normals[k].length(), 1.0f, 1e-5f);
      ASSERT_GE(mesh.normals[k].dot(mesh.points[k] - inside), 0.0f) << "normal " << k;
    }
  }
}

sglBoxBound bound_of(const Mesh& mesh) {
  sglBoxBound box;
  for (const V& p : mesh.points) box.expandToInclude(p);
  return box;
}

void expect_box(const sglBoxBound& box, const V& lo, const V& hi, float tol = 1e-5f) {
  EXPECT_NEAR(box.getMin().x, lo.x, tol);
  EXPECT_NEAR(box.getMin().y, lo.y, tol);
  EXPECT_NEAR(box.getMin().z, lo.z, tol);
  EXPECT_NEAR(box.getMax().x, hi.x, tol);
  EXPECT_NEAR(box.getMax().y, hi.y, tol);
  EXPECT_NEAR(box.getMax().z, hi.z, tol);
}

TEST(Primitives, BoxIsCentredAtTheOrigin) {
  sglCube cube(2, 4, 6);
  EXPECT_EQ(cube.getSizeY(), 4.0f);
  EXPECT_EQ(cube.getNumPrims(), 12u);
  const Mesh mesh = placed(cube, translate(-1, -2, -3));
  expect_box(bound_of(mesh), {-1, -2, -3}, {1, 2, 3}, 0.0f);
  expect_outward(mesh, {0, 0, 0});
  for (std::size_t k = 0; k < mesh.points.size(); ++k) {
    // Flat faces: the normal is the face's axis and the point lies on that face.
    const V& n = mesh.normals[k];
    const V& p = mesh.points[k];
    EXPECT_FLOAT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f);
    EXPECT_FLOAT_EQ(n.dot(p), std::fabs(n.x) * 1 + std::fabs(n.y) * 2 + std::fabs(n.z) * 3);
  }
}

TEST(Primitives, ConeStandsOnItsBaseWithTheApexUp) {
  const float h = 2, r = 1;
  sglCone cone(60, h, r);
  EXPECT_EQ(cone.getNumSegments(), 60u);
  EXPECT_EQ(cone.getNumPrims(), 120u);  // side and base, one triangle each per segment
  const M m = (translate(0, 0, -h / 2) * rotate_x(kPi)) * rotate_x(kPi / 2);
  const Mesh mesh = placed(cone, m);
  expect_box(bound_of(mesh), {-r, -h / 2, -r}, {r, h / 2, r});
  expect_outward(mesh, {0, -0.5f, 0});
  bool apex = false;
  for (const V& p : mesh.points) {
    // On the slanted side or on the base disc at y = -h/2.
    const float radial = std::sqrt(p.x * p.x + p.z * p.z);
    const float side_radius = r * (h / 2 - p.y) / h;
    EXPECT_TRUE(std::fabs(radial - side_radius) < 1e-5f ||
                (std::fabs(p.y + h / 2) < 1e-5f && radial <= r + 1e-5f));
    apex = apex || (V(p) - V{0, h / 2, 0}).length() < 1e-5f;
  }
  EXPECT_TRUE(apex);
}

TEST(Primitives, ClosedCylinderRunsAlongY) {
  const float h = 2, r = 1;
  sglCylinder cylinder(80, 10, h, r, r, true);
  EXPECT_TRUE(cylinder.isClosed());
  EXPECT_EQ(cylinder.getNumPrims(), 80u * 10u * 2u + 2u * 80u);
  const Mesh mesh = placed(cylinder, translate(0, 0, -h / 2) * rotate_x(kPi / 2));
  expect_box(bound_of(mesh), {-r, -h / 2, -r}, {r, h / 2, r});
  expect_outward(mesh, {0, 0, 0});
  for (std::size_t k = 0; k < mesh.points.size(); ++k) {
    const V& p = mesh.points[k];
    const float radial = std::sqrt(p.x * p.x + p.z * p.z);
    const bool on_cap = std::fabs(std::fabs(p.y) - h / 2) < 1e-5f && radial <= r + 1e-5f;
    EXPECT_TRUE(std::fabs(radial - r) < 1e-5f || on_cap);
  }
  // Open: no end discs.
  EXPECT_EQ(sglCylinder(8, 1, h, r, r, false).getNumPrims(), 16u);
}

TEST(Primitives, SphereIsCentredAtTheOrigin) {
  const float r = 1;
  sglSphere sphere(100, 30, r);
  EXPECT_EQ(sphere.getNumPrims(), 100u * (2u + 2u * 28u));
  const Mesh mesh = placed(sphere, translate(-r / 2, -r / 2, -r / 2) * rotate_x(kPi / 2));
  expect_box(bound_of(mesh), {-r, -r, -r}, {r, r, r});
  expect_outward(mesh, {0, 0, 0});
  for (std::size_t k = 0; k < mesh.points.size(); ++k) {
    EXPECT_NEAR(mesh.points[k].length(), r, 1e-5f);
    EXPECT_NEAR(mesh.normals[k].dot(mesh.points[k]), r, 1e-5f);  // radial normals
  }
}

TEST(Primitives, CountsAreClampedAndSizesUsedAsGiven) {
  EXPECT_EQ(sglCone(0, 1, 1).getNumPrims(), 6u);  // at least 3 segments
  EXPECT_EQ(sglCone(0, 1, 1).getNumSegments(), 0u);  // the argument is kept as given
  EXPECT_EQ(sglSphere(3, 0, 1).getNumPrims(), 3u * 2u);  // at least 2 bands
  EXPECT_EQ(sglCylinder(3, 0, 1, 1, 1, false).getNumPrims(), 6u);
  EXPECT_EQ(sglCone(1u << 30, 1, 1).getNumPrims(), 2u * 1024u);  // bounded
  // A mirrored box still faces outwards.
  sglCube mirrored(-2, 4, 6);
  expect_outward(placed(mirrored, translate(1, -2, -3)), {0, 0, 0});
}

// Bytes of the vertex data a geometry set holds: its coordinate and normal lists, and its
// index lists when it has them.
std::uint64_t held_bytes(const sglGeoSet& set) {
  std::uint64_t bytes = 0;
  for (const sglDataPtr* list : {set.getCoordList(), set.getNormalList()})
    if (list) bytes += std::uint64_t(list->getNumElements()) * sizeof(V);
  if (const auto* indexed = dynamic_cast<const sglIndexedGeoSet*>(&set))
    for (const sglDataPtr* list : {indexed->getCoordIndexList(), indexed->getNormalIndexList()})
      if (list) bytes += std::uint64_t(list->getNumElements()) * sizeof(unsigned int);
  return bytes;
}

TEST(Primitives, TellTheirVertexBytesBeforeTheyAreMade) {
  struct Case {
    const char* what;
    std::function<sglGeoSet*()> make;
    std::uint64_t told;
  };
  const Case cases[] = {
      {"box", [] { return new sglCube(1, 2, 3); }, sglCube::vertexBytes()},
      {"cone", [] { return new sglCone(30, 2, 1); }, sglCone::vertexBytes(30)},
      {"cone, clamped", [] { return new sglCone(1, 2, 1); }, sglCone::vertexBytes(1)},
      {"cylinder", [] { return new sglCylinder(40, 5, 2, 1, 1, true); },
       sglCylinder::vertexBytes(40, 5, true)},
      {"open cylinder", [] { return new sglCylinder(40, 5, 2, 1, 1, false); },
       sglCylinder::vertexBytes(40, 5, false)},
      {"sphere", [] { return new sglSphere(50, 15, 1); }, sglSphere::vertexBytes(50, 15)},
      {"sphere, clamped", [] { return new sglSphere(5000, 0, 1); },
       sglSphere::vertexBytes(5000, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<sglGeoSet> set(c.make());
    EXPECT_EQ(held_bytes(*set), c.told);
  }
  // A zero radius makes fewer triangles than the counts promise, never more.
  sglCone flat(30, 2, 0);
  EXPECT_LT(held_bytes(flat), sglCone::vertexBytes(30));
}

TEST(Primitives, KeepTheColourListTheyAreGiven) {
  sglVec4<float> blue{0, 0, 1, 1};
  auto* colour = new sglDataPtr(&blue, 1);
  sglCube cube(1, 1, 1);
  cube.setColorList(1, colour, 6, 4, 0, 0);
  cube.setState(0, {new sglLighting(true)}, nullptr);
  EXPECT_EQ(cube.getColorList(), colour);
  EXPECT_EQ(cube.getColorBinding(), 1);
  EXPECT_EQ(cube.getColorAttribute().components, 4);
  ASSERT_NE(cube.getState(0), nullptr);
  EXPECT_TRUE(cube.getState(0)->getTexCoordList().empty());
}

}  // namespace

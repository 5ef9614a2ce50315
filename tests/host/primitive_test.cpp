// The analytic primitives land where VRML97 puts its shapes once the importer's placement
// matrices move them (row vectors, left factor first): Box centred at the origin, Cone with
// its apex at +y, Cylinder along y, Sphere at the origin. Their vertices are shared only where
// position and normal agree, and made when first read.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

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

// The triangle corners of a primitive, moved by `m`. Primitives are indexed triangle sets
// whose one index list serves coordinates and normals.
Mesh placed(const sglGeoSet& set, const M& m) {
  EXPECT_EQ(set.getPrimType(), 12);
  EXPECT_EQ(set.getCoordAttribute().type, 6);
  EXPECT_EQ(set.getCoordAttribute().components, 3);
  EXPECT_EQ(set.getNormalBinding(), 3);
  const auto& indexed = dynamic_cast<const sglIndexedGeoSet&>(set);
  EXPECT_EQ(indexed.getNormalIndexList(), indexed.getCoordIndexList());
  const auto* p = static_cast<const V*>(set.getCoordList()->getData());
  const auto* n = static_cast<const V*>(set.getNormalList()->getData());
  const auto* index = static_cast<const unsigned int*>(indexed.getCoordIndexList()->getData());
  const unsigned int vertices = set.getCoordList()->getNumElements();
  const unsigned int corners = indexed.getCoordIndexList()->getNumElements();
  EXPECT_EQ(corners, 3 * set.getNumPrims());
  EXPECT_EQ(set.getNormalList()->getNumElements(), vertices);
  Mesh out;
  for (unsigned int i = 0; i < corners; ++i) {
    if (index[i] >= vertices) {
      ADD_FAILURE() << "index " << index[i] << " past " << vertices << " vertices";
      break;
    }
    out.points.push_back(m.xformPt(p[index[i]]));
    out.normals.push_back(m.xformVec(n[index[i]]));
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
  EXPECT_EQ(sglCone(0, 1, 1).getNumPrims(), 6u);         // at least 3 segments
  EXPECT_EQ(sglCone(0, 1, 1).getNumSegments(), 0u);      // the argument is kept as given
  EXPECT_EQ(sglSphere(3, 0, 1).getNumPrims(), 3u * 2u);  // at least 2 bands
  EXPECT_EQ(sglCylinder(3, 0, 1, 1, 1, false).getNumPrims(), 6u);
  EXPECT_EQ(sglCone(1u << 30, 1, 1).getNumPrims(), 2u * 1024u);  // bounded
  // A mirrored box still faces outwards.
  sglCube mirrored(-2, 4, 6);
  expect_outward(placed(mirrored, translate(1, -2, -3)), {0, 0, 0});
}

// A vertex is shared only by corners of the same position and the same normal, and those
// share one: a box keeps four vertices of its own per face (24), and none of any primitive
// repeats another bit for bit.
TEST(Primitives, VerticesAreSharedExactlyByCornersOfTheSamePositionAndNormal) {
  sglCube cube(1000, 0.1f, 1000);
  EXPECT_EQ(cube.getCoordList()->getNumElements(), 24u);
  const sglRef<sglGeoSet> primitives[] = {sglRef<sglGeoSet>(new sglCube(2, 4, 6)),
                                          sglRef<sglGeoSet>(new sglCone(20, 2, 1)),
                                          sglRef<sglGeoSet>(new sglCylinder(16, 3, 2, 1, 1, true)),
                                          sglRef<sglGeoSet>(new sglSphere(12, 6, 1))};
  for (const auto& set : primitives) {
    const auto* p = static_cast<const V*>(set->getCoordList()->getData());
    const auto* n = static_cast<const V*>(set->getNormalList()->getData());
    const unsigned int count = set->getCoordList()->getNumElements();
    std::set<std::array<std::uint32_t, 6>> distinct;  // bit patterns (zeros keep their sign)
    for (unsigned int i = 0; i < count; ++i) {
      std::array<std::uint32_t, 6> bits;
      std::memcpy(bits.data(), &p[i], 12);
      std::memcpy(bits.data() + 3, &n[i], 12);
      distinct.insert(bits);
    }
    EXPECT_EQ(distinct.size(), count);
    EXPECT_LT(count, 3 * set->getNumPrims());  // curved surfaces share their vertices
  }
}

// The geometry is made when it is first read, the same whichever list is read first.
TEST(Primitives, GeometryIsTheSameWhicheverListIsReadFirst) {
  using Reader = std::function<void(const sglIndexedGeoSet&)>;
  const Reader readers[] = {[](const sglIndexedGeoSet& s) { (void)s.getNumPrims(); },
                            [](const sglIndexedGeoSet& s) { (void)s.getCoordList(); },
                            [](const sglIndexedGeoSet& s) { (void)s.getNormalIndexList(); },
                            [](const sglIndexedGeoSet& s) {
                              sglBoxBound box;
                              s.expandBound(box, M());
                            }};
  const Mesh reference = placed(sglSphere(30, 10, 2), M());
  for (const Reader& read_first : readers) {
    sglSphere sphere(30, 10, 2);
    read_first(sphere);
    const Mesh mesh = placed(sphere, M());
    ASSERT_EQ(mesh.points.size(), reference.points.size());
    for (std::size_t k = 0; k < mesh.points.size(); ++k) {
      // Bit for bit, the sign of a zero too.
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      ASSERT_EQ(std::memcmp(&mesh.points[k], &reference.points[k], sizeof(V)), 0) << k;
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      ASSERT_EQ(std::memcmp(&mesh.normals[k], &reference.normals[k], sizeof(V)), 0) << k;
    }
  }
  // A caller's own list replaces the made one and stays.
  sglCube cube(1, 1, 1);
  auto* points = new sglVectorDataPtr<V>({{0, 0, 0}});
  cube.setCoordList(points, sglGeoSet::FLOAT, 3, 0, 0);
  EXPECT_EQ(cube.getCoordList(), points);
  EXPECT_EQ(cube.getNumPrims(), 12u);
}

// Bytes of the vertex data a made primitive holds: its coordinate and normal lists and its
// index list (one list serves both).
std::uint64_t held_bytes(const sglIndexedGeoSet& set) {
  std::uint64_t bytes = 0;
  for (const sglDataPtr* list : {set.getCoordList(), set.getNormalList()})
    bytes += std::uint64_t(list->getNumElements()) * sizeof(V);
  return bytes + std::uint64_t(set.getCoordIndexList()->getNumElements()) * sizeof(unsigned int);
}

TEST(Primitives, TellTheirSizeBeforeTheyAreMade) {
  struct Case {
    const char* what;
    std::function<sglIndexedGeoSet*()> make;
    sglPrimitiveSize told;
  };
  // clang-format off
  const Case cases[] = {
      {"box", [] { return new sglCube(1, 2, 3); }, sglCube::sizeFor()},
      {"cone", [] { return new sglCone(30, 2, 1); }, sglCone::sizeFor(30)},
      {"cone, clamped", [] { return new sglCone(1, 2, 1); }, sglCone::sizeFor(1)},
      {"cylinder", [] { return new sglCylinder(40, 5, 2, 1, 1, true); },
       sglCylinder::sizeFor(40, 5, true)},
      {"open cylinder", [] { return new sglCylinder(40, 5, 2, 1, 1, false); },
       sglCylinder::sizeFor(40, 5, false)},
      {"sphere", [] { return new sglSphere(50, 15, 1); }, sglSphere::sizeFor(50, 15)},
      {"sphere, clamped", [] { return new sglSphere(5000, 0, 1); },
       sglSphere::sizeFor(5000, 0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<sglIndexedGeoSet> set(c.make());
    EXPECT_EQ(set->getNumPrims(), c.told.triangles);
    const std::uint64_t held = held_bytes(*set);
    // Never more than told, and close to it: a loader's budget follows what is really held.
    EXPECT_LE(held, c.told.bytes());
    EXPECT_GE(held, c.told.bytes() - c.told.bytes() / 10);
  }
  // A zero radius makes fewer vertices than the counts promise, never more.
  sglCone flat(30, 2, 0);
  EXPECT_LT(held_bytes(flat), sglCone::sizeFor(30).bytes());
}

// A primitive tells its triangle count and its bounds before it is made, without making it,
// and they are those of the geometry it makes, bit for bit (zeros keep their sign).
TEST(Primitives, CountAndBoundsBeforeTheyAreMadeAreThoseOfTheMadeGeometry) {
  struct Case {
    const char* what;
    std::function<sglGeoSet*()> make;
  };
  // clang-format off
  const Case cases[] = {
      {"box", [] { return new sglCube(1, 2, 3); }},
      {"mirrored flat box", [] { return new sglCube(-2, 4, 0); }},
      {"inside-out box", [] { return new sglCube(-1, -2, -3); }},
      {"box mirrored in y", [] { return new sglCube(1, -2, 3); }},
      {"box flat in two axes", [] { return new sglCube(0, -0.0f, 5); }},
      {"box of infinite and unknown sizes",
       [] { return new sglCube(INFINITY, 2, NAN); }},
      {"box of an infinite size", [] { return new sglCube(1, -INFINITY, 3); }},
      {"cone", [] { return new sglCone(30, 2, 1); }},
      {"cone without a base", [] { return new sglCone(3, 2, 0); }},
      {"upside-down cone, clamped", [] { return new sglCone(1, -2, 1); }},
      {"closed cylinder", [] { return new sglCylinder(16, 3, 2, 1, 1, true); }},
      {"cylinder to a point", [] { return new sglCylinder(8, 2, 2, 0, 1, true); }},
      {"open cylinder to a point", [] { return new sglCylinder(8, 2, 2, 1, 0, false); }},
      {"cylinder of no radius", [] { return new sglCylinder(5, 3, 2, 0, 0, true); }},
      {"sphere", [] { return new sglSphere(12, 6, 1); }},
      {"inside-out sphere, clamped", [] { return new sglSphere(5000, 0, -1); }},
  };
  // clang-format on
  M mirror;  // x to -x, z flattened to zero: corners at zero come out as -0 and +0
  mirror[0] = -1.0f;
  mirror[10] = 0.0f;
  const M matrices[] = {M(), rotate_x(0.7) * translate(1, -2, 3), mirror};
  const auto same_bits = [](const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sglRef<sglGeoSet> told(c.make()), made(c.make());
    (void)made->getCoordList();
    ASSERT_FALSE(made->isGeometryDeferred());
    EXPECT_EQ(told->getNumPrims(), made->getNumPrims());
    for (const M& m : matrices) {
      sglBoxBound a, b;
      a.makeEmpty();
      b.makeEmpty();
      told->expandBound(a, m);
      made->expandBound(b, m);
      EXPECT_TRUE(same_bits(a.getMin(), b.getMin()) && same_bits(a.getMax(), b.getMax()));
    }
    EXPECT_TRUE(told->isGeometryDeferred());
  }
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

// Primitive shapes: the host primitives' arguments and placing matrices, where their vertices
// land, their colour and state, and how they hang in the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "PelSG.h"
#include "log_capture.h"
#include "sglLoadFile_wrl.h"

namespace {

namespace fs = std::filesystem;
using Matrix = sglMat4<float>;
using Vec = sglVec3<float>;

// A world written to a folder of its own and imported with the given host refinement.
class Imported {
 public:
  // When the folder can't be made, the object stays empty: m_root is null, top() returns null, and
  // the destructor has nothing to remove. Tests therefore check top() or a result of placed()
  // before they read the graph.
  explicit Imported(const std::string& body, double refinement = 1.0) {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "pel_primitives_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    m_dir = pattern;
    const std::string file = (m_dir / "world.wrl").string();
    std::ofstream(file) << "#VRML V2.0 utf8\n" << body << "\n";
    // The refinement is a static setting of the loader, not an argument of the load. It has to be
    // set before loadModelWRL, and it is reset afterwards so that it doesn't carry over into the
    // next test.
    sglModelLoader::SetIORefinement(refinement);
    LogCapture log;
    m_root.reset(loadModelWRL(file, 0));
    m_messages = log.messages();
    sglModelLoader::resetSettings();
  }
  ~Imported() {
    // Members are destroyed only after this body has run, so the explicit reset releases the scene
    // while its folder still exists.
    m_root.reset();
    // With an error code remove_all reports a failed removal through it; the other overload would
    // throw, and an exception leaving a destructor ends the program.
    std::error_code ignored;
    if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
  }
  Imported(const Imported&) = delete;
  Imported& operator=(const Imported&) = delete;

  // What the import wrote to the host log.
  const std::vector<LogMessage>& messages() const { return m_messages; }
  // Each call builds a new vector. Keep the result in a variable before taking begin() and end(),
  // since iterators from two calls belong to different vectors.
  std::vector<std::string> texts() const { return texts_of(m_messages); }

  // The axis-turning top node.
  const sglTransform<float>* top() const {
    // Null both when the import gave no root and when the root is something other than a
    // transform.
    return m_root ? dynamic_cast<const sglTransform<float>*>(m_root->GetSglRoot()) : nullptr;
  }

 private:
  fs::path m_dir;
  std::unique_ptr<CPelDBRoot> m_root;
  std::vector<LogMessage> m_messages;
};

// A fixture world imported from where it lies.
std::unique_ptr<CPelDBRoot> import_fixture(const std::string& name) {
  const std::string file = std::string(PEL_IMPORT_FIXTURES) + "/primitives/" + name;
  LogCapture log;
  return std::unique_ptr<CPelDBRoot>(loadModelWRL(file, 0));
}

// Gives null when the node is null, is no group, or has a child of another type, so lookups can be
// chained and checked once at the end. The index goes to getChild as it is; this function does not
// compare it with the number of children.
template <typename T>
const T* child_as(const sglNode* node, unsigned int i) {
  const auto* group = dynamic_cast<const sglGroup*>(node);
  return group ? dynamic_cast<const T*>(group->getChild(i)) : nullptr;
}

// What a primitive was constructed with, as one line.
std::string arguments(const sglDrawable* d) {
  // Default stream formatting decides how the expected strings are written: 2.0f prints as "2",
  // 0.5f as "0.5" and a true isClosed() as "1".
  std::ostringstream s;
  if (const auto* b = dynamic_cast<const sglCube*>(d))
    s << "Cube " << b->getSizeX() << " " << b->getSizeY() << " " << b->getSizeZ();
  else if (const auto* c = dynamic_cast<const sglCone*>(d))
    s << "Cone " << c->getNumSegments() << " " << c->getHeight() << " " << c->getRadius();
  else if (const auto* y = dynamic_cast<const sglCylinder*>(d))
    s << "Cylinder " << y->getNumSegments() << " " << y->getNumBands() << " " << y->getHeight()
      << " " << y->getBottomRadius() << " " << y->getTopRadius() << " " << y->isClosed();
  else if (const auto* p = dynamic_cast<const sglSphere*>(d))
    s << "Sphere " << p->getNumSegments() << " " << p->getNumBands() << " " << p->getRadius();
  else
    s << "other";
  return s.str();
}

// The primitive of a world holding one top-level primitive Shape, and its transform: the top
// node's only child, holding the geode.
struct Placed {
  // The fields are filled from the outside in, so a non-null primitive means that the transform
  // and the geode are set as well. Tests rely on this and assert only the innermost pointer they
  // need.
  const sglTransform<float>* transform = nullptr;
  const sglGeode* geode = nullptr;
  const sglGeoSet* primitive = nullptr;
};

// Each level must have exactly one child. A second Shape in the world, or a drawable placed beside
// the primitive, ends the walk early and leaves the remaining fields null.
Placed placed(const Imported& world) {
  Placed p;
  if (!world.top() || world.top()->getNumChildren() != 1) return p;
  p.transform = child_as<sglTransform<float>>(world.top(), 0);
  if (!p.transform || p.transform->getNumChildren() != 1) return p;
  p.geode = child_as<sglGeode>(p.transform, 0);
  if (!p.geode || p.geode->getNumGeometries() != 1) return p;
  p.primitive = dynamic_cast<const sglGeoSet*>(p.geode->getGeometry(0));
  return p;
}

// float(cos(pi/2)) and the sums it leaves in the products below.
constexpr float kC = 0x1.1a6264p-54f;
// Pi has no exact floating-point value, so neither term is zero: about 6.12e-17 + 1.22e-16 =
// 1.84e-16. The matrices are compared exactly, so these residues belong to the expected values.
constexpr float kConeTerm = 0x1.a79396p-53f;  // cos(pi/2) + sin(pi), rounded to float

// The matrix needs all 16 elements, because the test reads them unchecked; elements 12 to 14 are
// the translation. A box of size 2 4 6 expects -1 -2 -3, minus half of each size. The expected
// counts fit a factor of 0.5 + 1.5 * refinement: the cone's 30 segments become 15 at refinement 0,
// 42 at 0.6 and 60 at 1.
struct PrimitiveCase {
  const char* name;
  double refinement;
  const char* geometry;
  const char* arguments;
  std::vector<float> matrix;
};
// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PrimitiveCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PrimitiveCase kPrimitiveCases[] = {
    {"box_2_4_6", 1.0, "Box { size 2 4 6 }", "Cube 2 4 6",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
    {"cone_refinement_1", 1.0, "Cone { bottomRadius 1 height 2 }", "Cone 60 2 1",
     {1, 0, 0, 0, 0, -kConeTerm, -1, 0, 0, 1, -kConeTerm, 0, 0, -1, kConeTerm, 1}},
    {"cylinder_refinement_1", 1.0, "Cylinder { radius 1 height 2 }", "Cylinder 80 10 2 1 1 1",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, 0, 1, -kC, 1}},
    {"sphere_refinement_1", 1.0, "Sphere { radius 1 }", "Sphere 100 30 1",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, -0.5f, 0.5f, -0.5f, 1}},
    // Refinement 0: a factor of 0.5, products 2.5 and 7.5 truncated.
    {"cone_refinement_0", 0.0, "Cone { bottomRadius 0.5 height 3 }", "Cone 15 3 0.5",
     {1, 0, 0, 0, 0, -kConeTerm, -1, 0, 0, 1, -kConeTerm, 0, 0, -1.5f, 0x1.3daeb0p-52f, 1}},
    {"cylinder_refinement_0", 0.0, "Cylinder { radius 0.75 height 3 }",
     "Cylinder 20 2 3 0.75 0.75 1",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, 0, 1.5f, -0x1.a79396p-54f, 1}},
    {"sphere_refinement_0", 0.0, "Sphere { radius 2 }", "Sphere 25 7 2",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, -1, 1, -1, 1}},
    {"box_refinement_0", 0.0, "Box { size 1 0.5 0.25 }", "Cube 1 0.5 0.25",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, -0.25f, -0.125f, 1}},
    // Refinement 0.6: a factor of 1.4f, whose single-precision products (42, 56, 7, 70, 21)
    // lie one above the exact ones truncated (41, 55, 6, 69, 20).
    {"cone_refinement_0_6", 0.6, "Cone { bottomRadius 1 height 2 }", "Cone 42 2 1",
     {1, 0, 0, 0, 0, -kConeTerm, -1, 0, 0, 1, -kConeTerm, 0, 0, -1, kConeTerm, 1}},
    {"cylinder_refinement_0_6", 0.6, "Cylinder { radius 1 height 2 }", "Cylinder 56 7 2 1 1 1",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, 0, 1, -kC, 1}},
    {"sphere_refinement_0_6", 0.6, "Sphere { radius 1 }", "Sphere 70 21 1",
     {1, 0, 0, 0, 0, kC, 1, 0, 0, -1, kC, 0, -0.5f, 0.5f, -0.5f, 1}},
    // A refinement that puts the counts out of their range: they stop at its ends.
    {"cone_negative_refinement", -1.0, "Cone { bottomRadius 1 height 2 }", "Cone 0 2 1",
     {1, 0, 0, 0, 0, -kConeTerm, -1, 0, 0, 1, -kConeTerm, 0, 0, -1, kConeTerm, 1}},
    {"cone_huge_refinement", 1e30, "Cone { bottomRadius 1 height 2 }", "Cone 4294967295 2 1",
     {1, 0, 0, 0, 0, -kConeTerm, -1, 0, 0, 1, -kConeTerm, 0, 0, -1, kConeTerm, 1}},
    // Sizes are passed as the file gives them.
    {"negative_box", 1.0, "Box { size -2 0 4 }", "Cube -2 0 4",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -0.0f, -2, 1}},
};
// clang-format on

class PrimitiveArguments : public testing::TestWithParam<PrimitiveCase> {};

// Compares without a tolerance, so a change in the order or precision of the matrix arithmetic
// shows up here even where the shape would look the same.
TEST_P(PrimitiveArguments, ConstructorArgumentsAndPlacingMatrix) {
  const PrimitiveCase& c = GetParam();
  // The body is one top-level Shape and nothing else, the form that placed() requires.
  Imported world(std::string("Shape { geometry ") + c.geometry + " }", c.refinement);
  const Placed p = placed(world);
  ASSERT_NE(p.primitive, nullptr);
  EXPECT_EQ(arguments(p.primitive), c.arguments);
  const Matrix& m = p.transform->getMatrix();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m[i], c.matrix[i]) << "element " << i;
    // 0 and -0 compare equal, so the sign needs a check of its own. In negative_box the size of 0
    // along y gives a translation of -0.0f, which the line above would accept as 0.
    EXPECT_EQ(std::signbit(m[i]), std::signbit(c.matrix[i])) << "sign of element " << i;
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores; that is why refinement 0.6 is written 0_6.
INSTANTIATE_TEST_SUITE_P(Cases, PrimitiveArguments, testing::ValuesIn(kPrimitiveCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// Where the vertices land: VRML97 (x, y, z) is host (x, -z, y), so VRML97's y axis, the axis
// of the cone and the cylinder, is the host's z axis.

struct Landing {
  // The bounds start inverted, so the first point sets both ends. With no points they stay
  // inverted, and callers check that the list isn't empty before they compare bounds.
  std::vector<Vec> points;  // every vertex after the primitive's transform and the top node
  Vec low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
};

Landing land(const Imported& world) {
  Landing out;
  const Placed p = placed(world);
  if (!p.primitive || !p.primitive->getCoordList()) return out;
  const auto* coords = static_cast<const Vec*>(p.primitive->getCoordList()->getData());
  // Walks the stored coordinates and not the triangles, so a vertex counts even if nothing draws
  // it.
  for (unsigned int i = 0; i < p.primitive->getCoordList()->getNumElements(); ++i) {
    // The inner transform applies first, then the top node's. For the box of size 2 4 6, the
    // vertex (0, 0, 0) moves to (-1, -2, -3), and the turn to (x, -z, y) makes that (-1, 3, -2).
    const Vec v = world.top()->getMatrix().xformPt(p.transform->getMatrix().xformPt(coords[i]));
    out.points.push_back(v);
    for (int k = 0; k < 3; ++k) {
      out.low[k] = std::min(out.low[k], v[k]);
      out.high[k] = std::max(out.high[k], v[k]);
    }
  }
  return out;
}

// Vertices pass through two matrices in single precision, so positions are compared with a
// tolerance, unlike the matrix elements above.
constexpr float kEps = 1e-5f;

void expect_bounds(const Landing& l, const Vec& low, const Vec& high) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(l.low[k], low[k], kEps) << "axis " << k;
    EXPECT_NEAR(l.high[k], high[k], kEps) << "axis " << k;
  }
}

// Distance from the host's z axis, on which the cone and the cylinder stand.
float radial(const Vec& v) { return std::hypot(v.x, v.y); }

TEST(PrimitiveLanding, BoxSpansItsSizeAboutTheOrigin) {
  Imported world("Shape { geometry Box { size 2 4 6 } }");
  const Landing l = land(world);
  ASSERT_FALSE(l.points.empty());
  // The sizes change places with the axes: the height of 4 becomes -2 to 2 on host z, and the
  // depth of 6 becomes -3 to 3 on host y.
  expect_bounds(l, {-1, -3, -2}, {1, 3, 2});
  // The bounds alone would also hold with stray vertices inside the box.
  for (const Vec& v : l.points)  // every vertex is a corner
    EXPECT_TRUE(std::abs(std::abs(v.x) - 1) < kEps && std::abs(std::abs(v.y) - 3) < kEps &&
                std::abs(std::abs(v.z) - 2) < kEps);
}

TEST(PrimitiveLanding, ConeApexUpBaseDown) {
  const float r = 0.5f, h = 3;
  Imported world("Shape { geometry Cone { bottomRadius 0.5 height 3 } }");
  const Landing l = land(world);
  ASSERT_FALSE(l.points.empty());
  // Evenly spaced vertices can reach the full radius on both x and y only if the segment count is
  // a multiple of four. Refinement 1 gives 60; the 42 segments of refinement 0.6 would miss these
  // bounds.
  expect_bounds(l, {-r, -r, -h / 2}, {r, r, h / 2});
  bool apex = false;
  for (const Vec& v : l.points) {
    const bool on_base = std::abs(v.z + h / 2) < kEps && radial(v) <= r + kEps;
    // The radius falls evenly from r at the base to 0 at the top. Halfway up, at z = 0, it is 0.5
    // * 1.5 / 3 = 0.25.
    const bool on_side = std::abs(radial(v) - r * (h / 2 - v.z) / h) < kEps;
    EXPECT_TRUE(on_base || on_side) << v.x << " " << v.y << " " << v.z;
    // The base may have a vertex on the axis too, so the height decides. A cone standing on its
    // tip would fail here.
    apex = apex || (radial(v) < kEps && std::abs(v.z - h / 2) < kEps);
  }
  EXPECT_TRUE(apex);
}

TEST(PrimitiveLanding, CylinderAlongTheUpAxisWithItsEnds) {
  const float r = 0.75f, h = 3;
  Imported world("Shape { geometry Cylinder { radius 0.75 height 3 } }");
  const Landing l = land(world);
  ASSERT_FALSE(l.points.empty());
  expect_bounds(l, {-r, -r, -h / 2}, {r, r, h / 2});
  // Side vertices all lie at distance r, so a vertex on the axis can only belong to an end disc.
  int centres = 0;
  for (const Vec& v : l.points) {
    const bool on_end = std::abs(std::abs(v.z) - h / 2) < kEps && radial(v) <= r + kEps;
    const bool on_side = std::abs(radial(v) - r) < kEps && std::abs(v.z) <= h / 2 + kEps;
    EXPECT_TRUE(on_end || on_side) << v.x << " " << v.y << " " << v.z;
    if (radial(v) < kEps) ++centres;
  }
  EXPECT_GT(centres, 0);  // the end discs are there
}

TEST(PrimitiveLanding, SphereCentredAtTheOrigin) {
  const float r = 2;
  Imported world("Shape { geometry Sphere { radius 2 } }");
  const Landing l = land(world);
  ASSERT_FALSE(l.points.empty());
  // The placing translation is half the radius on each axis, (-1, 1, -1) for radius 2, so these
  // bounds show that it brings the sphere's centre to the origin.
  expect_bounds(l, {-r, -r, -r}, {r, r, r});
  for (const Vec& v : l.points) EXPECT_NEAR(std::sqrt(v.dot(v)), r, kEps);
}

// ---------------------------------------------------------------------------------------------
// Colour and state

std::vector<std::string> statelet_kinds(const sglDrawable* d) {
  std::vector<std::string> out;
  // The kinds are listed in the order of the state's own list, and the test compares that order
  // too. The state must not be null; the test asserts it before calling.
  for (const sglStatelet* s : d->getState(0)->getStatelets()) {
    if (dynamic_cast<const sglLighting*>(s))
      out.push_back("Lighting");
    else if (dynamic_cast<const sglMaterial*>(s))
      out.push_back("Material");
    else if (dynamic_cast<const sglAlphaTest*>(s))
      out.push_back("AlphaTest");
    else if (dynamic_cast<const sglTexture2D*>(s))
      out.push_back("Texture2D");
    else if (dynamic_cast<const sglTexEnv*>(s))
      out.push_back("TexEnv");
    else
      out.push_back("other");
  }
  return out;
}

// The colour is read only when coloured is true. Its alpha is expected to be 1 even for the
// material with transparency 0.5, so the overall colour carries the diffuse colour alone.
struct StateCase {
  const char* name;
  const char* shape;
  std::vector<std::string> statelets;
  bool coloured;
  sglVec4<float> colour;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const StateCase kStateCases[] = {
    {"material_gives_overall_colour",
     "Shape { appearance Appearance { material Material { diffuseColor 0 0 1 "
     "transparency 0.5 } } geometry Box { size 2 4 6 } }",
     {"Lighting", "Material"}, true, {0, 0, 1, 1}},
    {"no_appearance", "Shape { geometry Box {} }", {"Lighting"}, false, {}},
    {"appearance_without_material",
     "Shape { appearance Appearance { texture ImageTexture { url \"none.png\" } } "
     "geometry Cone {} }",
     {"Lighting"}, false, {}},
    {"textured_sphere_gets_no_texture_coordinates",
     "Shape { appearance Appearance { material Material { diffuseColor 0.5 0.25 1 } "
     "texture PixelTexture { image 1 1 4 0xFF0000FF } } geometry Sphere {} }",
     {"Lighting", "Material", "AlphaTest", "Texture2D", "TexEnv"}, true, {0.5f, 0.25f, 1, 1}},
};
// clang-format on

class PrimitiveState : public testing::TestWithParam<StateCase> {};

TEST_P(PrimitiveState, StateletsWithoutTextureCoordinatesAndOverallColour) {
  const StateCase& c = GetParam();
  Imported world(c.shape);
  const Placed p = placed(world);
  ASSERT_NE(p.primitive, nullptr);
  ASSERT_NE(p.primitive->getState(0), nullptr);
  EXPECT_EQ(statelet_kinds(p.primitive), c.statelets);
  // Holds for the textured sphere as well: its state has a Texture2D, yet no texture coordinate
  // list.
  EXPECT_TRUE(p.primitive->getState(0)->getTexCoordList().empty());
  const sglAttribute& colour = p.primitive->getColorAttribute();
  // Without a material there must be no colour array at all. The return also skips the material
  // count, which is checked for coloured cases only.
  if (!c.coloured) {
    EXPECT_EQ(colour.data, nullptr);
    return;
  }
  ASSERT_NE(colour.data, nullptr);
  EXPECT_EQ(colour.binding, 1);
  EXPECT_EQ(colour.type, 6);
  EXPECT_EQ(colour.components, 4);
  EXPECT_EQ(colour.stride, 0);
  EXPECT_EQ(colour.offset, 0);
  // One element for the whole primitive is what makes this an overall colour. The check is fatal
  // because the next line reads that element.
  ASSERT_EQ(colour.data->getNumElements(), 1u);
  EXPECT_EQ(*static_cast<const sglVec4<float>*>(colour.data->getData()), c.colour);
  // The colour does not count as a material of its own.
  const std::vector<std::string> texts = world.texts();
  // The whole report line has to match, with its leading spaces and line end. Had the overall
  // colour been counted too, the number would not be 1.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "   Num Materials  : 1\n"), texts.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrimitiveState, testing::ValuesIn(kStateCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// Place in the scene

std::string kind(const sglDrawable* d) {
  if (dynamic_cast<const sglCube*>(d)) return "cube";
  if (dynamic_cast<const sglCone*>(d)) return "cone";
  if (dynamic_cast<const sglCylinder*>(d)) return "cylinder";
  if (dynamic_cast<const sglSphere*>(d)) return "sphere";
  if (dynamic_cast<const sglIndexedTriangleSet*>(d)) return "triangles";
  return "other";
}

// The kinds of a group's children, with the drawables of each geode.
std::string outline(const sglNode* node) {
  // Builds the text depth first, with children in their order in the graph. A node that isn't a
  // geode must be a group, since its children are read without a further check; groups other than
  // transforms and LODs show as "group".
  std::string out;
  if (const auto* geode = dynamic_cast<const sglGeode*>(node)) {
    out = "geode(";
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      out += (i ? " " : "") + kind(geode->getGeometry(i));
    return out + ")";
  }
  if (dynamic_cast<const sglTransform<float>*>(node))
    out = "transform";
  else if (dynamic_cast<const sglLOD*>(node))
    out = "lod";
  else
    out = "group";
  const auto* group = dynamic_cast<const sglGroup*>(node);
  out += "[";
  for (unsigned int i = 0; i < group->getNumChildren(); ++i)
    out += (i ? " " : "") + outline(group->getChild(i));
  return out + "]";
}

// One triangle. This is a plain C string, so joining it to other text has to start from a
// std::string, as the test below does.
const char* const kFaceSet =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
    "coordIndex [ 0 1 2 ] } }";

TEST(PrimitivePlacement, TransformWithOnlyABoxEndsWithTheBoxTransform) {
  Imported world("Transform { children Shape { geometry Box {} } }");
  ASSERT_NE(world.top(), nullptr);
  // From the outside in: the axis-turning top node, the world's own Transform, and the transform
  // that places the box.
  EXPECT_EQ(outline(world.top()), "transform[transform[transform[geode(cube)]]]");
}

TEST(PrimitivePlacement, FaceSetsAfterABoxGetGeodesOfTheirOwn) {
  Imported world(std::string("Transform { children [ Shape { geometry Box {} } ") + kFaceSet + " " +
                 kFaceSet + " ] }");
  ASSERT_NE(world.top(), nullptr);
  // The face sets can't go into the box's geode, because that geode hangs under the box's placing
  // transform, which would shift them too.
  EXPECT_EQ(outline(world.top()),
            "transform[transform[transform[geode(cube)] geode(triangles) geode(triangles)]]");
}

// A primitive after a face set under one Transform: the face set's triangles stay where they
// are, the box gets a geode of its own under its transform.
TEST(PrimitivePlacement, BoxAfterAFaceSetLeavesItsDrawablesInPlace) {
  // Owns the whole graph; the plain pointers taken from it below are valid only while it lives.
  const std::unique_ptr<CPelDBRoot> root = import_fixture("face_set_then_box.wrl");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetSglRoot(), nullptr);
  EXPECT_EQ(
      outline(root->GetSglRoot()),
      "transform[transform[geode(triangles) transform[geode(cube)] transform[geode(sphere)]]]");
  // Each primitive's transform moves its own primitive only.
  const auto* parts = child_as<sglTransform<float>>(root->GetSglRoot(), 0);
  ASSERT_NE(parts, nullptr);
  // Child 0 is the face set's geode, so the box's transform is child 1, as the outline shows.
  const auto* box = child_as<sglTransform<float>>(parts, 1);
  ASSERT_NE(box, nullptr);
  // Element 12 is the x translation, minus half the box's width as in the cases above. The sphere
  // that follows must not have changed it.
  EXPECT_EQ(box->getMatrix()[12], -0.5f);
}

TEST(PrimitivePlacement, GeodeNamedByShapeThenGeometry) {
  struct Case {
    const char* shape;
    const char* name;
  };
  // clang-format off
  const Case cases[] = {
      {"DEF Ball Shape { geometry Sphere {} }", "Ball"},
      {"DEF Ball Shape { geometry DEF Round Sphere {} }", "Round"},
      {"Shape { geometry DEF Round Sphere {} }", "Round"},
      {"Shape { geometry Sphere {} }", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // All cases fail on the same source lines, so the trace is what tells which world was being
    // read.
    SCOPED_TRACE(c.shape);
    Imported world(c.shape);
    const Placed p = placed(world);
    ASSERT_NE(p.geode, nullptr);
    EXPECT_EQ(p.geode->getName(), c.name);
  }
}

}  // namespace

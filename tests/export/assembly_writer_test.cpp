// The walk over the assembly tree: which nodes give Transforms and Shapes, in which order,
// the placements decomposed into rotation, scale and translation, and the DEF names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "loader_test_access.h"

namespace {

using export_test::capture;
using export_test::make_mesh_actor;
using export_test::matrix_of_rows;
using export_test::random_rotation;
using export_test::shapes_of;
using V = sglVec3<float>;
using A = CPelVRMLLoader_test_access;

// A group that is also a mesh actor, and a mesh actor with children, as hosts may have them.
struct KGroupMeshActor : CPelKAssyGroup, CPelActorMesh {};
struct MeshActorGroup : CPelAssyGroup, CPelActorMesh {};

const char kIdentityPlacement[] =
    "rotation 1.000000 0.000000 0.000000 0.000000 scale 1.000000 1.000000 1.000000 "
    "translation 0.000000 0.000000 0.000000 \nchildren[\n";

std::string identity_header(const std::string& name) {
  return "DEF " + name + " Transform {\ncenter 0.0 0.0 0.0 " + kIdentityPlacement;
}

// The content of the root group as the traversal writes it, and its primitive count.
std::string write_tree(CPelAssyNode* root, long* primitives = nullptr) {
  CPelVRMLLoader loader;
  return capture([&](FILE* f) {
    const long n = A::WriteSceneGraph(loader, f, root);
    if (primitives) *primitives = n;
  });
}

TEST(AssemblyWriter, EmptyRootWritesNothing) {
  CPelAssyRoot root;
  long primitives = -1;
  EXPECT_EQ(write_tree(&root, &primitives), "");
  EXPECT_EQ(primitives, 0);
}

// Siblings are written in the order they were added, whatever their addresses.
TEST(AssemblyWriter, NestedGroupsGiveNestedTransformsInTheOrderAdded) {
  CPelAssyRoot root;
  std::vector<CPelKAssyGroup*> groups;
  for (int i = 0; i < 3; ++i) groups.push_back(new CPelKAssyGroup);
  // Added from the highest address down, so that address order would reverse them.
  std::sort(groups.begin(), groups.end(), [](auto* a, auto* b) { return a > b; });
  const char* const names[] = {"g0", "g1", "g2"};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i]->SetName(names[i]);
    root.AddChild(groups[i]);
  }
  auto* inner = new CPelKAssyGroup;
  inner->SetName("inner");
  CPelActorMesh* deep = make_mesh_actor("deep", 1.0f);
  inner->AddChild(deep);
  groups[1]->AddChild(inner);
  CPelActorMesh* top = make_mesh_actor("top", 2.0f);
  root.AddChild(top);

  const std::string expected = identity_header("g0") + "]}\n" + identity_header("g1") +
                               identity_header("inner") + shapes_of(deep) + "]}\n]}\n" +
                               identity_header("g2") + "]}\n" + shapes_of(top);
  long primitives = 0;
  EXPECT_EQ(write_tree(&root, &primitives), expected);
  EXPECT_EQ(primitives, 2);
  EXPECT_NE(shapes_of(top), "");
}

TEST(AssemblyWriter, HiddenAndNonMeshActorsAreLeftOutWithEverythingBelow) {
  CPelAssyRoot root;
  auto* hidden = new MeshActorGroup;
  hidden->SetName("hidden");
  hidden->SetShown(false);
  export_test::give_geode(hidden, {export_test::make_indexed_triangle()});
  hidden->AddChild(make_mesh_actor("below_hidden"));
  auto* not_mesh = new CPelActor;
  export_test::give_geode(not_mesh, {export_test::make_indexed_triangle()});
  auto* group = new CPelKAssyGroup;
  group->SetName("kept");
  group->AddChild(not_mesh);
  root.AddChild(hidden);
  root.AddChild(group);

  long primitives = -1;
  EXPECT_EQ(write_tree(&root, &primitives), identity_header("kept") + "]}\n");
  EXPECT_EQ(primitives, 0);
}

TEST(AssemblyWriter, GroupThatIsAlsoMeshActorWritesHeaderShapesChildrenThenCloses) {
  CPelAssyRoot root;
  auto* both = new KGroupMeshActor;
  both->SetName("both");
  export_test::give_geode(
      both, {export_test::make_indexed_triangle(), export_test::make_indexed_triangle(5.0f)});
  CPelActorMesh* child = make_mesh_actor("child", 3.0f);
  both->AddChild(child);
  root.AddChild(both);
  long primitives = 0;
  EXPECT_EQ(write_tree(&root, &primitives),
            identity_header("both") + shapes_of(both) + shapes_of(child) + "]}\n");
  EXPECT_EQ(primitives, 3);
}

TEST(AssemblyWriter, PlainGroupAndPlacedRootGetNoTransform) {
  auto* plain = new CPelAssyGroup;
  plain->SetName("plain");
  CPelActorMesh* actor = make_mesh_actor("a");
  plain->AddChild(actor);
  CPelAssyRoot root;  // a CPelKAssyGroup too, but never written as one
  root.SetName("root");
  root.AddChild(plain);
  EXPECT_EQ(write_tree(&root), shapes_of(actor));
  // Handed in as the node to write, a plain group still gets none.
  EXPECT_EQ(write_tree(plain), shapes_of(actor));
}

// Geosets are counted whatever their kind; only the four known kinds with primitives get a
// Shape, and an actor whose presentable is no geode writes nothing and reports nothing.
TEST(AssemblyWriter, GeosetsCountedButOnlyWritableKindsWritten) {
  CPelAssyRoot root;
  auto* actor = new CPelActorMesh;
  auto* unknown = new sglGeoSet;  // kind 0
  unknown->setNumPrims(7);
  auto* empty = export_test::make_indexed_triangle();
  empty->setNumPrims(0);
  auto* written = export_test::make_indexed_triangle();
  export_test::give_geode(actor, {unknown, empty, written});
  root.AddChild(actor);
  auto* group_node = new CPelActorMesh;
  group_node->SetPresentable(new sglGroup);
  root.AddChild(group_node);

  CPelActorMesh expected_actor;
  export_test::give_geode(&expected_actor, {export_test::make_indexed_triangle()});
  export_test::ProgressRecorder progress;
  long primitives = 0;
  CPelVRMLLoader loader;
  const std::string text =
      capture([&](FILE* f) { primitives = A::WriteSceneGraph(loader, f, &root); });
  EXPECT_EQ(text, shapes_of(&expected_actor));
  EXPECT_EQ(primitives, 8);
  EXPECT_EQ(A::NumDone(loader), 1u);
  EXPECT_EQ(progress.reports().size(), 1u);
}

TEST(AssemblyWriter, NullFileOrNodeWritesNothing) {
  CPelVRMLLoader loader;
  CPelAssyRoot root;
  root.AddChild(make_mesh_actor("a"));
  EXPECT_EQ(A::WriteSceneGraph(loader, nullptr, &root), 0);
  EXPECT_EQ(capture([&](FILE* f) { EXPECT_EQ(A::WriteSceneGraph(loader, f, nullptr), 0); }), "");
}

// The Transform header of one group placed by `m`, named "g".
std::string header_of(const sglMat4<float>& m) {
  CPelAssyRoot root;
  auto* group = new CPelKAssyGroup;
  group->SetName("g");
  group->SetMatLocalToParent(m);
  root.AddChild(group);
  std::string text = write_tree(&root);
  const std::string prefix = "DEF g Transform {\ncenter 0.0 0.0 0.0 ";
  const std::string suffix = "\nchildren[\n]}\n";
  if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + suffix.size() ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "<unexpected: " + text + ">";
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

TEST(AssemblyWriter, PlacementCasesAsText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    sglMat4<float> m;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"identity", sglMat4<float>(),
       "rotation 1.000000 0.000000 0.000000 0.000000 scale 1.000000 1.000000 1.000000 "
       "translation 0.000000 0.000000 0.000000 "},
      {"half turn about Z, moved", matrix_of_rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 2, 3}),
       "rotation 0.000000 0.000000 1.000000 3.141593 scale 1.000000 1.000000 1.000000 "
       "translation 1.000000 2.000000 3.000000 "},
      {"quarter turn about X, uniform scale 2",
       matrix_of_rows({2, 0, 0}, {0, 0, 2}, {0, -2, 0}, {0, 0, 0}),
       "rotation 1.000000 0.000000 0.000000 1.570796 scale 2.000000 2.000000 2.000000 "
       "translation 0.000000 0.000000 0.000000 "},
      {"mirror: X row negated", matrix_of_rows({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}),
       "rotation 1.000000 0.000000 0.000000 0.000000 scale -1.000000 1.000000 1.000000 "
       "translation 0.000000 0.000000 0.000000 "},
      {"non-finite translation", matrix_of_rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, inf, -inf}),
       "rotation 1.000000 0.000000 0.000000 0.000000 scale 1.000000 1.000000 1.000000 "
       "translation 0.000000 0.000000 0.000000 "},
      {"non-finite axes", matrix_of_rows({nan, 0, 0}, {0, inf, 0}, {0, 0, 1}, {0, 0, 0}),
       nullptr},
      {"a shear whose scale lies beyond float's range",
       matrix_of_rows({3e38f, 3e38f, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = header_of(c.m);
    if (c.expected) {
      EXPECT_EQ(header, c.expected);
    } else {
      // Whatever the frame gives, every number must be one a VRML97 reader accepts: finite,
      // and within float's range (the fields are floats).
      EXPECT_EQ(header.find("nan"), std::string::npos) << header;
      EXPECT_EQ(header.find("inf"), std::string::npos) << header;
      EXPECT_EQ(header.rfind("rotation ", 0), 0u) << header;
      for (const char* at = header.c_str(); *at;) {
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        if (end == at) {
          ++at;
          continue;
        }
        EXPECT_LE(std::fabs(v), double(std::numeric_limits<float>::max())) << header;
        at = end;
      }
    }
  }
}

struct Parsed {
  double axis[3], angle, scale[3], translation[3];
};

bool parse_header(const std::string& h, Parsed& p) {
  return std::sscanf(h.c_str(),
                     "rotation %lf %lf %lf %lf scale %lf %lf %lf translation %lf %lf %lf",
                     &p.axis[0], &p.axis[1], &p.axis[2], &p.angle, &p.scale[0], &p.scale[1],
                     &p.scale[2], &p.translation[0], &p.translation[1], &p.translation[2]) == 10;
}

// Image of `v` under the VRML97 rotation (right-handed, about the unit axis).
std::array<double, 3> rotate(const double axis[3], double angle, const std::array<double, 3>& v) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double d = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
  const std::array<double, 3> k_x_v = {axis[1] * v[2] - axis[2] * v[1],
                                       axis[2] * v[0] - axis[0] * v[2],
                                       axis[0] * v[1] - axis[1] * v[0]};
  std::array<double, 3> r;
  for (int i = 0; i < 3; ++i) r[i] = v[i] * c + k_x_v[i] * s + axis[i] * d * (1 - c);
  return r;
}

// Random frames, some scaled and mirrored: scale times the written rotation of each local
// axis, plus the translation, must give back the group's matrix.
TEST(AssemblyWriter, RandomPlacementsTurnBackIntoTheirMatrix) {
  std::mt19937 rng(20240607);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<float> scale_dist(0.25f, 3.0f), move(-10.0f, 10.0f);
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(trial);
    const std::array<V, 3> rows = random_rotation(rng, normal);
    float scale[3] = {1, 1, 1};
    if (trial % 2 == 1)
      for (float& s : scale) s = scale_dist(rng) * ((rng() % 4 == 0) ? -1.0f : 1.0f);
    const V t(move(rng), move(rng), move(rng));
    const sglMat4<float> m =
        matrix_of_rows(rows[0] * scale[0], rows[1] * scale[1], rows[2] * scale[2], t);
    const std::string header = header_of(m);
    Parsed p{};
    ASSERT_TRUE(parse_header(header, p)) << header;
    EXPECT_NEAR(std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]),
                1.0, 1e-5);
    for (int i = 0; i < 3; ++i) {
      std::array<double, 3> unit = {0, 0, 0};
      unit[i] = 1;
      const std::array<double, 3> image = rotate(p.axis, p.angle, unit);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p.scale[i] * image[c], m[4 * i + c], 1e-5 * std::fabs(p.scale[i]) + 1e-5)
            << header;
      EXPECT_NEAR(p.translation[i], t[i], 1e-5) << header;
    }
  }
}

struct ParsedSheared {
  double axis[3], angle, scale[3], so_axis[3], so_angle, translation[3];
};

bool parse_sheared_header(const std::string& h, ParsedSheared& p) {
  return std::sscanf(h.c_str(),
                     "rotation %lf %lf %lf %lf scale %lf %lf %lf scaleOrientation %lf %lf %lf %lf "
                     "translation %lf %lf %lf",
                     &p.axis[0], &p.axis[1], &p.axis[2], &p.angle, &p.scale[0], &p.scale[1],
                     &p.scale[2], &p.so_axis[0], &p.so_axis[1], &p.so_axis[2], &p.so_angle,
                     &p.translation[0], &p.translation[1], &p.translation[2]) == 14;
}

// Where a VRML97 reader puts the local point `v` under the written fields:
// T + R * SR * S * SR^-1 * v.
std::array<double, 3> place(const ParsedSheared& p, const std::array<double, 3>& v) {
  const double back[3] = {-p.so_axis[0], -p.so_axis[1], -p.so_axis[2]};
  std::array<double, 3> w = rotate(back, p.so_angle, v);
  for (int i = 0; i < 3; ++i) w[i] *= p.scale[i];
  w = rotate(p.axis, p.angle, rotate(p.so_axis, p.so_angle, w));
  for (int i = 0; i < 3; ++i) w[i] += p.translation[i];
  return w;
}

// A placement that shears (a non-uniform scale along turned axes) is written with a
// scaleOrientation, so that every local point lands where the host matrix puts it: the
// import of "scale 1 3 1 scaleOrientation 0 0 1 0.785398" sends (1, 0, 0) to (2, -1, 0).
TEST(AssemblyWriter, ShearIsWrittenWithAScaleOrientation) {
  const double c = std::cos(0.785398), s = std::sin(0.785398);
  // SR * S * SR^T with SR a turn about Z; rows are the images of the local axes.
  const auto image = [&](double x, double y) {
    const double u = c * x + s * y, v = -s * x + c * y;  // into the turned axes
    return V(float(c * u - s * 3 * v), float(s * u + c * 3 * v), 0.0f);
  };
  const sglMat4<float> m = matrix_of_rows(image(1, 0), image(0, 1), {0, 0, 1}, {0, 0, 0});
  const std::string header = header_of(m);
  ParsedSheared p{};
  ASSERT_TRUE(parse_sheared_header(header, p)) << header;
  const std::array<double, 3> x = place(p, {1, 0, 0});
  EXPECT_NEAR(x[0], 2.0, 1e-5) << header;
  EXPECT_NEAR(x[1], -1.0, 1e-5) << header;
  EXPECT_NEAR(x[2], 0.0, 1e-5) << header;
}

// Random affine placements (shears, mirrors, a flattened axis): the written rotation, scale
// orientation, scale and translation give back the matrix.
TEST(AssemblyWriter, RandomShearedPlacementsTurnBackIntoTheirMatrix) {
  std::mt19937 rng(20240612);
  std::uniform_real_distribution<float> element(-3.0f, 3.0f);
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(trial);
    V rows[3];
    for (V& r : rows) r = V(element(rng), element(rng), element(rng));
    if (trial % 10 == 0) rows[2] = rows[0] * 2.0f - rows[1];  // singular: a flat placement
    const V t(element(rng), element(rng), element(rng));
    const sglMat4<float> m = matrix_of_rows(rows[0], rows[1], rows[2], t);
    const std::string header = header_of(m);
    ParsedSheared p{};
    ASSERT_TRUE(parse_sheared_header(header, p)) << header;
    for (int i = 0; i < 3; ++i) {
      std::array<double, 3> unit = {0, 0, 0};
      unit[i] = 1;
      const std::array<double, 3> got = place(p, unit);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k] - p.translation[k], rows[i][k], 2e-5) << header;
      EXPECT_NEAR(p.translation[i], t[i], 1e-6) << header;
    }
  }
}

TEST(AssemblyWriter, CreateVRMLNameTable) {
  struct Case {
    std::string in, out;
  };
  // clang-format off
  const Case cases[] = {
      {"3 Parts-A.1", "__Parts_A_1"},
      {"", "no_name"},
      {"USE", "_USE"},
      {"use", "use"},
      {"eventIn", "_eventIn"},
      {"DEF1", "DEF1"},
      {"Part", "Part"},
      {"a#b", "a_b"},  // a number sign would start a comment
      {std::string("a\x7f" "b"), "a_b"},
      {"9", "_"},
      {"0ab", "_ab"},  // the first digit and the last are replaced
      {"/0", "/0"},    // the byte below "0" is no digit
      {"x9", "x9"},
      {"'\"+-\\{}`.;:,[]", "______________"},
      {std::string("tab\there\nnl\x01"), "tab_here_nl_"},
      {std::string("caf\xe9 \xc3\xa9", 7), std::string("caf\xe9_\xc3\xa9", 7)},
      {std::string("a\0b", 3), "a_b"},
      {"\xEF\xBB\xBF" "1a", "___1a"},  // a leading byte-order mark reads as white space
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"!$%&()*/<=>?@^_|~", "!$%&()*/<=>?@^_|~"},
  };
  // clang-format on
  CPelVRMLLoader loader;
  for (const Case& c : cases) {
    std::string name = c.in;
    A::CreateVRMLName(loader, name);
    EXPECT_EQ(name, c.out) << "input: " << c.in;
  }
}

// The DEF name in the header is the group's host name made legal.
TEST(AssemblyWriter, TransformCarriesTheRewrittenName) {
  CPelAssyRoot root;
  auto* group = new CPelKAssyGroup;
  group->SetName("2nd floor#west");
  root.AddChild(group);
  EXPECT_EQ(write_tree(&root), identity_header("_nd_floor_west") + "]}\n");
}

// Groups whose names are one text once made legal, or are that text already, or are the
// Background's, get names of their own: the first keeps it, the others take _2, _3, ...
// A chain of `levels` groups named "level" below `top`; the innermost one.
CPelAssyGroup* nested_levels(CPelAssyGroup* top, int levels) {
  CPelAssyGroup* parent = top;
  for (int i = 0; i < levels; ++i) {
    auto* group = new CPelKAssyGroup;
    group->SetName("level");
    parent->AddChild(group);
    parent = group;
  }
  return parent;
}

TEST(AssemblyWriter, EveryTransformNameIsGivenOnce) {
  struct Case {
    std::vector<std::string> names, written;
  };
  // clang-format off
  const Case cases[] = {
      {{"a", "a", "a"}, {"a", "a_2", "a_3"}},
      {{"a.b", "a_b", "a-b"}, {"a_b", "a_b_2", "a_b_3"}},
      {{"a", "a_2", "a"}, {"a", "a_2", "a_3"}},  // a name given literally is taken too
      {{"a_2", "a", "a"}, {"a_2", "a", "a_3"}},
      {{"", "", "no_name"}, {"no_name", "no_name_2", "no_name_3"}},
      {{"USE", "_USE"}, {"_USE", "_USE_2"}},
      {{"browns"}, {"browns_2"}},  // the Background's name
      {{"1x", "_x"}, {"_x", "_x_2"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    CPelAssyRoot root;
    for (const std::string& name : c.names) {
      auto* group = new CPelKAssyGroup;
      group->SetName(name);
      root.AddChild(group);
    }
    std::string expected;
    for (const std::string& name : c.written) expected += identity_header(name) + "]}\n";
    EXPECT_EQ(write_tree(&root), expected) << c.names.front();
  }
  // Nested groups and the flattened form below the deepest nesting draw on the same names.
  CPelAssyRoot root;
  CPelAssyGroup* parent = nested_levels(&root, 1200);
  parent->AddChild(make_mesh_actor("level"));
  const std::string text = write_tree(&root);
  std::set<std::string> names;
  std::size_t defs = 0;
  for (std::size_t at = text.find("DEF "); at != std::string::npos;
       at = text.find("DEF ", at + 1)) {
    ++defs;
    names.insert(text.substr(at + 4, text.find(' ', at + 4) - at - 4));
  }
  EXPECT_GT(defs, 900u);
  EXPECT_EQ(names.size(), defs);
}

// Below the deepest nesting each actor goes into a Transform of its own, in the order of the
// tree: an actor, a group holding one, an actor.
TEST(AssemblyWriter, ActorsBelowTheDeepestNestingKeepTheOrderOfTheTree) {
  CPelAssyRoot root;
  CPelAssyGroup* parent = nested_levels(&root, 1200);
  parent->AddChild(make_mesh_actor("first"));
  auto* inner = new CPelKAssyGroup;
  inner->SetName("inner");
  inner->AddChild(make_mesh_actor("second"));
  parent->AddChild(inner);
  parent->AddChild(make_mesh_actor("third"));
  const std::string text = write_tree(&root);
  const std::size_t first = text.find("DEF first "), second = text.find("DEF second "),
                    third = text.find("DEF third ");
  ASSERT_NE(first, std::string::npos) << text.substr(text.size() - 2000);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// Two actors, each with one set: whether the second's geometry and appearance are written as
// USEs of the first's. Sharing is decided by what the blocks write, not by the host objects.
struct SharingCase {
  const char* what;
  std::function<void(sglIndexedTriangleSet& a, sglIndexedTriangleSet& b, CPelActorMesh& actor_b)>
      change;
  bool same_geometry, same_appearance;
};

// State 0 of the quad: its material, with `blue` and `alpha`, and one more statelet if given.
void set_state(sglIndexedTriangleSet& set, float blue, sglStatelet* extra = nullptr,
               float alpha = 1.0f) {
  auto* material = new sglMaterial;
  material->setDiffuse(sglMaterial::FRONT_AND_BACK, 0.5f, 0.25f, blue);
  material->setAlpha(sglMaterial::FRONT_AND_BACK, alpha);
  std::vector<sglStatelet*> statelets{material};
  if (extra) statelets.push_back(extra);
  set.setState(0, statelets, nullptr);
}

sglIndexedTriangleSet* quad_set() {
  auto* set = new sglIndexedTriangleSet;
  set->setCoordList(
      new sglVectorDataPtr<sglVec3<float>>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}),
      sglGeoSet::FLOAT, 3, 0, 0);
  set->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 0, 2, 3}), 0, 0);
  set->setNormalList(sglGeoSet::PER_VERTEX,
                     new sglVectorDataPtr<sglVec3<float>>({{0, 0, 1}, {0, 0, -1}}),
                     sglGeoSet::FLOAT, 0, 0);
  set->setNormalIndexList(new sglVectorDataPtr<unsigned int>({0, 0, 0, 1, 1, 1}), 0, 0);
  set->setNumPrims(2);
  set_state(*set, 1.0f);
  return set;
}

void give_texcoords(sglIndexedTriangleSet& set, CPelActorMesh& actor, const sglMat4<float>& m) {
  const sglDrawable::StateElement* state = set.getState(0);
  sglTexCoords tc(new sglVectorDataPtr<sglVec2<float>>({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                  sglGeoSet::FLOAT, 2, 0, 0);
  set.setState(0, state ? state->getStatelets() : std::vector<sglStatelet*>{}, tc);
  set.setTexCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 0, 2, 3}), 0, 0);
  auto* texture = new CPelTexture(new sglTexture2D);
  texture->SetTexMatrix(m);
  actor.AddTexture(texture);
}

sglMat4<float> scaled_by(float s) {
  sglMat4<float> m;
  m[0] = m[5] = s;
  return m;
}

sglMat4<float> moved_by(float u, float v) {
  sglMat4<float> m;
  m[12] = u;
  m[13] = v;
  return m;
}

TEST(AssemblyWriter, RepeatedGeometryAndAppearanceAreWrittenOnceAndUsed) {
  using Set = sglIndexedTriangleSet;
  // clang-format off
  const SharingCase cases[] = {
      {"separate sets of one content", [](Set&, Set&, CPelActorMesh&) {}, true, true},
      {"a point differs",
       [](Set&, Set& b, CPelActorMesh&) { static_cast<sglVec3<float>*>(b.getCoordList()->getData())[2].y = 1.5f; },
       false, true},
      {"a point past the last index differs (it is not written)",
       [](Set&, Set& b, CPelActorMesh&) { static_cast<sglVec3<float>*>(b.getCoordList()->getData())[4].x = 9; },
       true, true},
      {"an index differs",
       [](Set&, Set& b, CPelActorMesh&) { static_cast<unsigned int*>(b.getCoordIndexList()->getData())[5] = 1; },
       false, true},
      {"a normal differs",
       [](Set&, Set& b, CPelActorMesh&) { static_cast<sglVec3<float>*>(b.getNormalList()->getData())[1].z = 1; },
       false, true},
      {"a normal index differs",
       [](Set&, Set& b, CPelActorMesh&) { static_cast<unsigned int*>(b.getNormalIndexList()->getData())[0] = 1; },
       false, true},
      {"the material differs", [](Set&, Set& b, CPelActorMesh&) { set_state(b, 0.75f); }, true, false},
      {"the transparency differs", [](Set&, Set& b, CPelActorMesh&) { set_state(b, 1.0f, nullptr, 0.5f); }, true, false},
      {"one is two-sided",
       [](Set&, Set& b, CPelActorMesh&) { set_state(b, 1.0f, new sglCullMode(sglCullMode::CULL_NONE)); },
       false, true},
      {"one is clockwise",
       [](Set&, Set& b, CPelActorMesh&) { set_state(b, 1.0f, new sglFrontFace(sglFrontFace::CW)); },
       false, true},
      // Its texture has no image to name: the Appearances are written alike.
      {"one has texture coordinates", [](Set&, Set& b, CPelActorMesh& actor) { give_texcoords(b, actor, {}); },
       false, true},
      {"one set as colours per vertex",
       [](Set&, Set& b, CPelActorMesh&) {
         b.setColorList(sglGeoSet::PER_VERTEX,
                        new sglVectorDataPtr<sglVec4<float>>({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}),
                        sglGeoSet::FLOAT, 4, 0, 0);
       },
       false, true},
  };
  // clang-format on
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.what);
    CPelAssyRoot root;
    auto* actor_a = new CPelActorMesh;
    auto* actor_b = new CPelActorMesh;
    Set* a = quad_set();
    Set* b = quad_set();
    c.change(*a, *b, *actor_b);
    export_test::give_geode(actor_a, {a});
    export_test::give_geode(actor_b, {b});
    root.AddChild(actor_a);
    root.AddChild(actor_b);
    const std::string text = write_tree(&root);
    const auto count = [&](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("geometry DEF Geometry-1 IndexedFaceSet{\n"), c.same_geometry ? 1u : 0u)
        << text;
    EXPECT_EQ(count("geometry USE Geometry-1\n}\n"), c.same_geometry ? 1u : 0u) << text;
    EXPECT_EQ(count("IndexedFaceSet{"), c.same_geometry ? 1u : 2u) << text;
    EXPECT_EQ(count("appearance DEF Appearance-1 Appearance {"), c.same_appearance ? 1u : 0u)
        << text;
    EXPECT_EQ(count("appearance USE Appearance-1\n"), c.same_appearance ? 1u : 0u) << text;
    EXPECT_EQ(count("Appearance {"), c.same_appearance ? 1u : 2u) << text;
  }
}

// The texture matrix moves what a block writes only where it writes texture coordinates: the
// second of three actors has its texture scaled, or moved.
TEST(AssemblyWriter, TextureMatrixSeparatesGeometryOnlyWithTextureCoordinates) {
  for (const sglMat4<float>& second : {scaled_by(2.0f), moved_by(0.5f, 0.25f)}) {
    for (const bool with_texcoords : {true, false}) {
      CPelAssyRoot root;
      for (const sglMat4<float>& matrix : {sglMat4<float>(), second, sglMat4<float>()}) {
        auto* actor = new CPelActorMesh;
        sglIndexedTriangleSet* set = quad_set();
        if (with_texcoords) {
          give_texcoords(*set, *actor, matrix);
        } else {
          auto* texture = new CPelTexture(new sglTexture2D);
          texture->SetTexMatrix(matrix);
          actor->AddTexture(texture);
        }
        export_test::give_geode(actor, {set});
        root.AddChild(actor);
      }
      const std::string text = write_tree(&root);
      std::size_t blocks = 0;
      for (std::size_t at = text.find("IndexedFaceSet{"); at != std::string::npos;
           at = text.find("IndexedFaceSet{", at + 1))
        ++blocks;
      // With texture coordinates the first and the third are one; the second moves them.
      EXPECT_EQ(blocks, with_texcoords ? 2u : 1u) << text;
      EXPECT_NE(text.find("geometry USE Geometry-1\n}\n"), std::string::npos) << text;
    }
  }
}

// The whole text of three identical Shapes under two placed groups, and a group named as the
// shared nodes are: every DEF name of the file differs from the others.
TEST(AssemblyWriter, SharedNodesAreNamedApartFromTheTransforms) {
  CPelAssyRoot root;
  std::vector<CPelActorMesh*> actors;
  for (const char* group_name : {"Geometry-1", "Appearance-1"}) {
    auto* group = new CPelKAssyGroup;
    group->SetName(group_name);
    actors.push_back(make_mesh_actor("a"));
    group->AddChild(actors.back());
    root.AddChild(group);
  }
  actors.push_back(make_mesh_actor("a"));
  root.AddChild(actors.back());
  const std::string full = shapes_of(actors[0]);
  // The first Shape in full under DEF names, the others as USEs of them.
  std::string first = full;
  first.replace(first.find("appearance Appearance {"), 23,
                "appearance DEF Appearance-1 Appearance {");
  first.replace(first.find("geometry IndexedFaceSet{"), 24,
                "geometry DEF Geometry-1 IndexedFaceSet{");
  const std::string used = "Shape{\nappearance USE Appearance-1\ngeometry USE Geometry-1\n}\n";
  EXPECT_EQ(write_tree(&root), identity_header("Geometry_1") + first + "]}\n" +
                                   identity_header("Appearance_1") + used + "]}\n" + used);
}

// A set whose block reaches past its arrays is neither written nor shared; the same set in
// two actors (the host sharing it) is written once.
TEST(AssemblyWriter, OneSetInTwoActorsIsWrittenOnce) {
  CPelAssyRoot root;
  sglIndexedTriangleSet* set = quad_set();
  for (int i = 0; i < 2; ++i) {
    auto* actor = new CPelActorMesh;
    export_test::give_geode(actor, {set});
    root.AddChild(actor);
  }
  const std::string text = write_tree(&root);
  EXPECT_EQ(text.find("IndexedFaceSet{"), text.rfind("IndexedFaceSet{")) << text;
  EXPECT_NE(text.find("geometry USE Geometry-1\n}\n"), std::string::npos) << text;
}

}  // namespace

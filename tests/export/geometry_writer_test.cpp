// The geometry writers: the IndexedFaceSet text of each geoset kind, the counts, the strip
// unfolding, the vertex merge of plain triangle sets, texture coordinates, and the refusal
// of geosets whose indices or counts reach past their arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "loader_test_access.h"

namespace {

using A = CPelVRMLLoader_test_access;
using export_test::capture;
using V2 = sglVec2<float>;
using V3 = sglVec3<float>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <typename T>
sglDataPtr* array(std::vector<T> values) {
  return new sglVectorDataPtr<T>(std::move(values));
}

// Points (i, 10 + i, 0): each written line tells which point it is.
std::vector<V3> numbered_points(int n) {
  std::vector<V3> p;
  for (int i = 0; i < n; ++i) p.push_back({float(i), float(10 + i), 0.0f});
  return p;
}

sglRef<sglIndexedTriangleSet> indexed_set(std::vector<V3> coords, std::vector<unsigned int> index,
                                          unsigned int triangles) {
  sglRef<sglIndexedTriangleSet> set(new sglIndexedTriangleSet);
  set->setCoordList(array(std::move(coords)), sglGeoSet::FLOAT, 3, 0, 0);
  set->setCoordIndexList(array(std::move(index)), 0, 0);
  set->setNumPrims(triangles);
  return set;
}

sglRef<sglIndexedTriangleStripSet> strip_set(std::vector<V3> coords,
                                             std::vector<unsigned int> index,
                                             std::vector<unsigned int> lengths) {
  sglRef<sglIndexedTriangleStripSet> set(new sglIndexedTriangleStripSet);
  set->setCoordList(array(std::move(coords)), sglGeoSet::FLOAT, 3, 0, 0);
  set->setCoordIndexList(array(std::move(index)), 0, 0);
  set->setNumPrims(static_cast<unsigned int>(lengths.size()));
  set->setPrimLengths(array(std::move(lengths)));
  return set;
}

sglRef<sglTriangleSet> triangle_set(std::vector<V3> coords, std::vector<V3> normals = {}) {
  sglRef<sglTriangleSet> set(new sglTriangleSet);
  set->setNumPrims(static_cast<unsigned int>(coords.size() / 3));
  set->setCoordList(array(std::move(coords)), sglGeoSet::FLOAT, 3, 0, 0);
  if (!normals.empty())
    set->setNormalList(sglGeoSet::PER_VERTEX, array(std::move(normals)), sglGeoSet::FLOAT, 0, 0);
  return set;
}

void give_texcoords(sglGeoSet& set, std::vector<V2> texcoords) {
  sglTexCoords tc(array(std::move(texcoords)), sglGeoSet::FLOAT, 2, 0, 0);
  set.setState(0, {}, tc);
}

// An actor with one 2D texture whose texture matrix is `matrix`.
void give_texture(CPelActor& actor, const sglMat4<float>& matrix = sglMat4<float>()) {
  auto* texture = new CPelTexture(new sglTexture2D);
  texture->SetTexMatrix(matrix);
  actor.AddTexture(texture);
}

template <typename Set>
std::string written(Set* set, CPelActor& actor) {
  const CPelVRMLLoader loader;
  return capture([&](FILE* f) {
    if constexpr (std::is_same_v<Set, sglIndexedTriangleSet>)
      A::WriteSglIndexedTriangleSet(loader, f, &actor, set);
    if constexpr (std::is_same_v<Set, sglIndexedTriangleStripSet>)
      A::WriteSglIndexedTriangleStripSet(loader, f, &actor, set);
    if constexpr (std::is_same_v<Set, sglMonoIndexedTriangleStripSet>)
      A::WriteSglMonoIndexedTriangleStripSet(loader, f, &actor, set);
    if constexpr (std::is_same_v<Set, sglTriangleSet>)
      A::WriteSglTriangleSet(loader, f, &actor, set);
  });
}

bool writable(sglGeoSet* set, CPelActor& actor) {
  return A::IsGeoSetWritable(CPelVRMLLoader(), &actor, set);
}
bool writable(sglGeoSet* set) {
  CPelActorMesh actor;
  give_texture(actor);
  return writable(set, actor);
}

// The coordIndex list of a geometry block.
std::string coord_index_of(const std::string& block) {
  const auto start = block.find("coordIndex[\n");
  if (start == std::string::npos) return "<none>";
  const auto body = start + 12;
  return block.substr(body, block.find(']', body) - body);
}

const char* const kThreePoints =
    "geometry IndexedFaceSet{\ncoord Coordinate{\npoint[\n"
    "0.000000 10.000000 0.000000,\n1.000000 11.000000 0.000000,\n2.000000 12.000000 0.000000]\n";

TEST(IndexedTriangleSet, OneTriangleIsWrittenExactly) {
  CPelActorMesh actor;
  auto set = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  EXPECT_EQ(written(set.get(), actor), std::string(kThreePoints) + "}\ncoordIndex[\n0 2 1 -1]}}\n");
}

TEST(IndexedTriangleSet, FurtherTrianglesStartTheirLineWithASpace) {
  CPelActorMesh actor;
  auto set = indexed_set(numbered_points(3), {0, 1, 2, 2, 1, 0}, 2);
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) + "}\ncoordIndex[\n0 1 2 -1,\n 2 1 0 -1]}}\n");
}

// The point count is 1 + the largest index, not the size of the list.
TEST(IndexedTriangleSet, WritesPointsUpToTheLargestIndex) {
  CPelActorMesh actor;
  auto set = indexed_set(numbered_points(20), {7, 0, 3}, 1);
  const std::string text = written(set.get(), actor);
  EXPECT_NE(text.find("7.000000 17.000000 0.000000]\n}\ncoordIndex[\n7 0 3 -1]}}\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("8.000000"), std::string::npos) << text;
}

// Normals through their own index list, texture coordinates through theirs, each counted
// by its own largest index.
TEST(IndexedTriangleSet, WritesNormalsAndTextureCoordinatesThroughTheirIndexLists) {
  CPelActorMesh actor;
  give_texture(actor);
  auto set = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  set->setNormalList(sglGeoSet::PER_VERTEX, array<V3>({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}),
                     sglGeoSet::FLOAT, 0, 0);
  set->setNormalIndexList(array<unsigned int>({1, 1, 0}), 0, 0);
  give_texcoords(*set, {{0, 0}, {1, 0}, {0.5f, 1}});
  set->setTexCoordIndexList(array<unsigned int>({2, 0, 1}), 0, 0);
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) +
                "}\ntexCoord TextureCoordinate{\npoint[\n0.000000 0.000000,\n"
                "1.000000 0.000000,\n0.500000 1.000000]\n"
                "}\ncoordIndex[\n0 1 2 -1]\ntexCoordIndex [\n2 0 1 -1]\n"
                "normalPerVertex TRUE\nnormal Normal {\nvector[\n0.000000 0.000000 1.000000,\n"
                "0.000000 1.000000 0.000000]\n}\nnormalIndex[\n1 1 0 -1]}}\n");
}

// Without a texture-coordinate index list the count is 0, yet the first pair is written.
TEST(IndexedTriangleSet, TextureCoordinatesWithoutIndexListGiveTheFirstPairAndAnEmptyList) {
  CPelActorMesh actor;
  give_texture(actor);
  auto set = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  give_texcoords(*set, {{0.25f, 0.75f}, {1, 1}});
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) +
                "}\ntexCoord TextureCoordinate{\npoint[\n0.250000 0.750000]\n"
                "}\ncoordIndex[\n0 1 2 -1]\ntexCoordIndex [\n]}}\n");
}

// A normal index list without normals gives an empty Normal body.
TEST(IndexedTriangleSet, NormalIndexListWithoutNormalsGivesAnEmptyNormalNode) {
  CPelActorMesh actor;
  auto set = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  set->setNormalIndexList(array<unsigned int>({0, 0, 0}), 0, 0);
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) +
                "}\ncoordIndex[\n0 1 2 -1]\nnormalPerVertex TRUE\nnormal Normal {\n"
                "}\nnormalIndex[\n0 0 0 -1]}}\n");
}

struct StripCase {
  const char* what;
  std::vector<unsigned int> index;
  std::vector<unsigned int> lengths;
  const char* coord_index;
};

// Odd triangles of a strip swap their last two corners; the parity restarts per strip; the
// separator between triangles has no space; strips shorter than 3 give nothing.
using V4 = sglVec4<float>;

std::vector<V3> square_corners();

void give_colors(sglGeoSet& set, std::vector<V4> colors, int binding = sglGeoSet::PER_VERTEX) {
  set.setColorList(binding, array(std::move(colors)), sglGeoSet::FLOAT, 4, 0, 0);
}

// Colours per vertex are written after the normals, the first three floats of each within
// [0, 1], through the set's colour index list, or with an empty one (the coordinate indices
// serve) when the set has none.
TEST(IndexedTriangleSet, WritesColoursPerVertexThroughTheirIndexList) {
  auto with_index = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  give_colors(*with_index, {{1, 0.5f, 0, 0.25f}, {2, -1, kNaN, 1}});
  with_index->setColorIndexList(array<unsigned int>({1, 0, 1}), 0, 0);
  CPelActorMesh actor;
  EXPECT_EQ(written(with_index.get(), actor),
            std::string(kThreePoints) +
                "}\ncoordIndex[\n0 2 1 -1]\ncolor Color {\ncolor[\n1.000000 0.500000 0.000000,\n"
                "1.000000 0.000000 0.000000]\n}\ncolorIndex[\n1 0 1 -1]}}\n");

  auto without_index = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  give_colors(*without_index, {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}});
  EXPECT_NE(
      written(without_index.get(), actor)
          .find(
              "]\ncolor Color {\ncolor[\n0.000000 0.000000 1.000000,\n0.000000 1.000000 0.000000,\n"
              "1.000000 0.000000 0.000000]\n}\ncolorIndex[\n]}}\n"),
      std::string::npos);

  // One colour for all (a primitive's, beside its material) is no Color node.
  auto overall = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  give_colors(*overall, {{0, 0, 1, 1}}, sglGeoSet::OVERALL);
  EXPECT_EQ(written(overall.get(), actor).find("color"), std::string::npos);
}

// The merge of a plain set looks at positions and normals only: each corner keeps its colour.
TEST(TriangleSet, EachCornerKeepsItsOwnColour) {
  auto set = triangle_set(square_corners());
  give_colors(*set,
              {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}});
  CPelActorMesh actor;
  const std::string text = written(set.get(), actor);
  EXPECT_EQ(coord_index_of(text), "0 1 2 -1,\n 2 1 5 -1");
  EXPECT_NE(text.find("}\ncolorIndex[\n0 1 2 -1,\n 3 4 5 -1]}}\n"), std::string::npos) << text;
}

TEST(IndexedTriangleStripSet, UnfoldsStripsIntoTriangles) {
  // clang-format off
  const StripCase cases[] = {
      {"one strip of 5", {4, 0, 3, 1, 2}, {5}, "4 0 3 -1,\n0 1 3 -1,\n3 1 2 -1"},
      {"strips of 4 and 3", {0, 1, 2, 3, 4, 2, 1}, {4, 3}, "0 1 2 -1,\n1 3 2 -1,\n4 2 1 -1"},
      {"strips of 3 and 4", {0, 1, 2, 3, 4, 2, 1}, {3, 4}, "0 1 2 -1,\n3 4 2 -1,\n4 1 2 -1"},
      {"strips of 3, 2, 1 and 3", {0, 1, 2, 3, 4, 0, 2, 3, 4}, {3, 2, 1, 3},
       "0 1 2 -1,\n2 3 4 -1"},
      {"a strip of 2 alone", {0, 1}, {2}, ""},
      {"a strip of 1 alone", {3}, {1}, ""},
  };
  // clang-format on
  for (const StripCase& c : cases) {
    CPelActorMesh actor;
    auto set = strip_set(numbered_points(5), c.index, c.lengths);
    const std::string text = written(set.get(), actor);
    EXPECT_EQ(coord_index_of(text), c.coord_index) << c.what;
    EXPECT_EQ(text.substr(text.size() - 4), "]}}\n") << c.what;
  }
}

TEST(IndexedTriangleStripSet, StripOfFiveIsWrittenExactly) {
  CPelActorMesh actor;
  auto set = strip_set(numbered_points(3), {0, 1, 2, 0, 1}, {5});
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) + "}\ncoordIndex[\n0 1 2 -1,\n1 0 2 -1,\n2 0 1 -1]}}\n");
}

// One index list for points, normals and texture coordinates: as many normals and texture
// coordinates as points, and the same list three times.
TEST(MonoIndexedTriangleStripSet, UsesItsOneIndexListForEveryField) {
  CPelActorMesh actor;
  give_texture(actor);
  sglRef<sglMonoIndexedTriangleStripSet> set(new sglMonoIndexedTriangleStripSet);
  set->setCoordList(array(numbered_points(4)), sglGeoSet::FLOAT, 3, 0, 0);
  set->setNormalList(sglGeoSet::PER_VERTEX,
                     array<V3>({{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {9, 9, 9}}),
                     sglGeoSet::FLOAT, 0, 0);
  set->setCoordIndexList(array<unsigned int>({0, 2, 1, 2}), 0, 0);
  set->setPrimLengths(array<unsigned int>({4}));
  set->setNumPrims(1);
  give_texcoords(*set, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(written(set.get(), actor),
            std::string(kThreePoints) +
                "}\ntexCoord TextureCoordinate{\npoint[\n0.000000 0.000000,\n"
                "1.000000 0.000000,\n1.000000 1.000000]\n"
                "}\ncoordIndex[\n0 2 1 -1,\n2 2 1 -1]\ntexCoordIndex [\n0 2 1 -1,\n2 2 1 -1]\n"
                "normalPerVertex TRUE\nnormal Normal {\nvector[\n0.000000 0.000000 1.000000,\n"
                "0.000000 0.000000 -1.000000,\n0.000000 1.000000 0.000000]\n"
                "}\nnormalIndex[\n0 2 1 -1,\n2 2 1 -1]}}\n");
}

// Which sides a block's faces show, from the statelets of state 0: (cull mode or front face,
// its mode) in order, and the fields written right after the block's opening.
struct SidesCase {
  std::vector<std::pair<char, int>> statelets;  // 'c' sglCullMode, 'f' sglFrontFace
  const char* fields;
};

std::vector<sglStatelet*> sides_statelets(const SidesCase& c) {
  std::vector<sglStatelet*> statelets{new sglMaterial};
  for (const auto& [kind, mode] : c.statelets)
    statelets.push_back(kind == 'c' ? static_cast<sglStatelet*>(new sglCullMode(mode))
                                    : new sglFrontFace(mode));
  return statelets;
}

TEST(GeometrySides, SolidAndCcwFollowTheLastCullModeAndFrontFaceOfStateZero) {
  constexpr int kNone = sglCullMode::CULL_NONE, kBack = sglCullMode::CULL_BACK;
  constexpr int kFront = sglCullMode::CULL_FRONT, kCw = sglFrontFace::CW, kCcw = sglFrontFace::CCW;
  // clang-format off
  const SidesCase cases[] = {
      {{}, ""},
      {{{'c', kNone}}, "solid FALSE\n"},
      {{{'f', kCw}}, "ccw FALSE\n"},
      {{{'c', kNone}, {'f', kCw}}, "solid FALSE\nccw FALSE\n"},
      {{{'f', kCw}, {'c', kNone}}, "solid FALSE\nccw FALSE\n"},
      {{{'c', kBack}}, ""},
      {{{'c', kFront}}, ""},  // VRML97 cannot cull front faces: the default stays
      {{{'c', kNone}, {'c', kBack}}, ""},
      {{{'c', kBack}, {'c', kNone}}, "solid FALSE\n"},
      {{{'f', kCcw}}, ""},
      {{{'f', kCw}, {'f', kCcw}}, ""},
      {{{'f', kCcw}, {'f', kCw}}, "ccw FALSE\n"},
  };
  // clang-format on
  for (const SidesCase& c : cases) {
    CPelActorMesh actor;
    auto set = indexed_set(numbered_points(3), {0, 2, 1}, 1);
    set->setState(0, sides_statelets(c), nullptr);
    const std::string text = written(set.get(), actor);
    EXPECT_EQ(text, "geometry IndexedFaceSet{\n" + std::string(c.fields) +
                        (kThreePoints + std::strlen("geometry IndexedFaceSet{\n")) +
                        "}\ncoordIndex[\n0 2 1 -1]}}\n")
        << c.fields << " after " << c.statelets.size() << " statelets";
  }
  // Only state 0 counts.
  CPelActorMesh actor;
  auto set = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  set->setState(1, sides_statelets({{{'c', kNone}, {'f', kCw}}, ""}), nullptr);
  EXPECT_EQ(written(set.get(), actor).find("FALSE"), std::string::npos);
}

TEST(GeometrySides, EveryKindWritesThem) {
  const SidesCase both{{{'c', sglCullMode::CULL_NONE}, {'f', sglFrontFace::CW}}, ""};
  const std::string head = "geometry IndexedFaceSet{\nsolid FALSE\nccw FALSE\ncoord Coordinate{\n";
  CPelActorMesh actor;
  auto indexed = indexed_set(numbered_points(3), {0, 2, 1}, 1);
  auto strips = strip_set(numbered_points(4), {0, 1, 2, 3}, {4});
  sglRef<sglMonoIndexedTriangleStripSet> mono(new sglMonoIndexedTriangleStripSet);
  mono->setCoordList(array(numbered_points(4)), sglGeoSet::FLOAT, 3, 0, 0);
  mono->setCoordIndexList(array<unsigned int>({0, 2, 1, 3}), 0, 0);
  mono->setPrimLengths(array<unsigned int>({4}));
  mono->setNumPrims(1);
  auto triangles = triangle_set(numbered_points(3));
  for (sglGeoSet* set :
       std::initializer_list<sglGeoSet*>{indexed.get(), strips.get(), mono.get(), triangles.get()})
    set->setState(0, sides_statelets(both), nullptr);
  for (const std::string& text : {written(indexed.get(), actor), written(strips.get(), actor),
                                  written(mono.get(), actor), written(triangles.get(), actor)})
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
}

// Two triangles of a unit square sharing the edge (1,0,0)-(0,1,0): corners 3 and 4 of the
// second triangle lie on corners 2 and 1 of the first.
std::vector<V3> square_corners() {
  return {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
}

struct MergeCase {
  const char* what;
  std::vector<V3> normals;
  const char* coord_index;
};

TEST(TriangleSet, MergesSharedCornersWhoseNormalsAreParallel) {
  const V3 up{0, 0, 1}, down{0, 0, -1}, side{1, 0, 0};
  // clang-format off
  const MergeCase cases[] = {
      {"no normals", {}, "0 1 2 -1,\n 2 1 5 -1"},
      {"equal normals", {up, up, up, up, up, up}, "0 1 2 -1,\n 2 1 5 -1"},
      {"opposite normals", {up, up, up, down, down, down}, "0 1 2 -1,\n 2 1 5 -1"},
      {"perpendicular normals", {up, up, up, side, side, side}, "0 1 2 -1,\n 3 4 5 -1"},
  };
  // clang-format on
  for (const MergeCase& c : cases) {
    CPelActorMesh actor;
    auto set = triangle_set(square_corners(), c.normals);
    const std::string text = written(set.get(), actor);
    EXPECT_EQ(coord_index_of(text), c.coord_index) << c.what;
    // Every vertex is written, merged ones included.
    EXPECT_NE(text.find("point[\n0.000000 0.000000 0.000000,\n0.000000 1.000000 0.000000,\n"
                        "1.000000 0.000000 0.000000,\n1.000000 0.000000 0.000000,\n"
                        "0.000000 1.000000 0.000000,\n1.000000 1.000000 0.000000]\n"),
              std::string::npos)
        << c.what;
  }
}

// The merge tolerance as a user meets it: a ten-thousandth of the bounding-box diagonal,
// whatever the size of the model. Shared corners 5e-5 of the diagonal apart merge (into
// whichever of the two comes first in the sorted order), 5e-4 apart stay apart.
TEST(TriangleSet, CornersMergeWithinATenThousandthOfTheDiagonal) {
  struct Case {
    float side;
    double apart;  // in diagonals
    bool merged;
  };
  const Case cases[] = {{1, 5e-5, true}, {1, 5e-4, false}, {100, 5e-5, true}, {100, 5e-4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side) + ", " + std::to_string(c.apart) +
                 " of the diagonal apart");
    std::vector<V3> corners = square_corners();
    for (V3& p : corners) p = p * c.side;
    const float shift = static_cast<float>(c.apart * std::sqrt(2.0) * c.side);
    corners[3].x += shift;  // the second triangle's shared corners, moved off the first's
    corners[4].x += shift;
    CPelActorMesh actor;
    auto set = triangle_set(corners);
    unsigned int i[6];
    const std::string index = coord_index_of(written(set.get(), actor));
    ASSERT_EQ(std::sscanf(index.c_str(), "%u %u %u -1,\n %u %u %u -1", &i[0], &i[1], &i[2], &i[3],
                          &i[4], &i[5]),
              6)
        << index;
    EXPECT_EQ(i[2] == i[3] && i[1] == i[4], c.merged) << index;
    EXPECT_EQ(std::set<unsigned int>(i, i + 6).size(), c.merged ? 4u : 6u) << index;
  }
}

TEST(TriangleSet, WithNormalsIsWrittenExactly) {
  CPelActorMesh actor;
  const V3 up{0, 0, 1};
  auto set = triangle_set(square_corners(), {up, up, up, up, up, up});
  const std::string six_up =
      "0.000000 0.000000 1.000000,\n0.000000 0.000000 1.000000,\n0.000000 0.000000 1.000000,\n"
      "0.000000 0.000000 1.000000,\n0.000000 0.000000 1.000000,\n0.000000 0.000000 1.000000]\n";
  EXPECT_EQ(written(set.get(), actor),
            "geometry IndexedFaceSet{\ncoord Coordinate{\npoint[\n0.000000 0.000000 0.000000,\n"
            "0.000000 1.000000 0.000000,\n1.000000 0.000000 0.000000,\n"
            "1.000000 0.000000 0.000000,\n0.000000 1.000000 0.000000,\n"
            "1.000000 1.000000 0.000000]\n}\ncoordIndex[\n0 1 2 -1,\n 2 1 5 -1]\n"
            "normalPerVertex TRUE\nnormal Normal {\nvector[\n" +
                six_up + "}\nnormalIndex[\n0 1 2 -1,\n 2 1 5 -1]}}\n");
}

// All coordinates equal: the box has no extent, the tolerance is 0 and the exact comparison
// merges every vertex into the first.
TEST(TriangleSet, AllEqualCoordinatesMergeIntoOne) {
  CPelActorMesh actor;
  auto set = triangle_set(std::vector<V3>(6, V3{1.5f, -2, 3}));
  EXPECT_EQ(coord_index_of(written(set.get(), actor)), "0 0 0 -1,\n 0 0 0 -1");
}

// Texture coordinates of a plain set follow the merged index list.
TEST(TriangleSet, TextureCoordinatesFollowTheMergedIndices) {
  CPelActorMesh actor;
  give_texture(actor);
  auto set = triangle_set(square_corners());
  give_texcoords(*set, {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}});
  const std::string text = written(set.get(), actor);
  EXPECT_NE(text.find("]\ntexCoordIndex [\n0 1 2 -1,\n 2 1 5 -1]}}\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0.000000 1.000000,\n1.000000 1.000000]\n}\ncoordIndex"), std::string::npos);
}

// A point that is not finite stays out of the bounding box: the tolerance comes from the
// finite points, and the corners 1e-6 apart still merge.
TEST(TriangleSet, InfinitePointDoesNotSpoilTheTolerance) {
  CPelActorMesh actor;
  std::vector<V3> corners = square_corners();
  corners[3].x -= 1e-6f;  // a little farther from the reference point than corner 2
  corners.insert(corners.end(), {{kInf, 0, 0}, {0, 0, 0}, {0, 1, 0}});
  auto set = triangle_set(corners);
  const std::string text = written(set.get(), actor);
  EXPECT_EQ(coord_index_of(text), "0 1 2 -1,\n 2 1 5 -1,\n 6 0 1 -1") << text;
  EXPECT_NE(text.find(",\n0.000000 0.000000 0.000000,\n0.000000 0.000000 0.000000,\n"),
            std::string::npos)
      << "the infinite point is written as 0: " << text;
}

// Non-finite coordinates and normals become 0: every number must be one a reader accepts.
TEST(WriteData, NonFiniteValuesAreWrittenAsZero) {
  CPelActorMesh actor;
  auto set = indexed_set({{kNaN, 1, -kInf}, {kInf, -kNaN, 2}, {0, 0, 0}}, {0, 1, 2}, 1);
  set->setNormalList(sglGeoSet::PER_VERTEX, array<V3>({{kNaN, 0, 1}}), sglGeoSet::FLOAT, 0, 0);
  set->setNormalIndexList(array<unsigned int>({0, 0, 0}), 0, 0);
  EXPECT_EQ(written(set.get(), actor),
            "geometry IndexedFaceSet{\ncoord Coordinate{\npoint[\n0.000000 1.000000 0.000000,\n"
            "0.000000 0.000000 2.000000,\n0.000000 0.000000 0.000000]\n}\ncoordIndex[\n"
            "0 1 2 -1]\nnormalPerVertex TRUE\nnormal Normal {\nvector[\n"
            "0.000000 0.000000 1.000000]\n}\nnormalIndex[\n0 0 0 -1]}}\n");
}

TEST(WriteData, WritesTheFirstEntryWhateverTheCountAndNothingWithoutArray) {
  const CPelVRMLLoader loader;
  V3 point{1, 2, 3};
  char name[] = "point";
  EXPECT_EQ(capture([&](FILE* f) { A::WriteData(loader, f, name, &point, 0); }),
            "point[\n1.000000 2.000000 3.000000]\n");
  EXPECT_EQ(capture([&](FILE* f) { A::WriteData(loader, f, name, nullptr, 5); }), "");
  EXPECT_EQ(capture([&](FILE* f) { A::WriteData(loader, f, nullptr, &point, 1); }), "");
}

// Texture coordinates go through the texture matrix when the actor has a texture; results
// at or beyond +-1000000, and not-a-number, are written as 0.
TEST(WriteTextureData, MovesThroughTheTextureMatrixAndClamps) {
  const CPelVRMLLoader loader;
  char name[] = "point";
  sglMat4<float> doubling;
  doubling[0] = doubling[5] = 2.0f;
  std::vector<V2> uv = {{0.25f, -0.5f}, {1e6f, -1e6f}, {999999.9f, -999999.9f}, {kNaN, kInf}};
  const auto text_for = [&](CPelActor& actor) {
    return capture([&](FILE* f) {
      A::WriteTextureData(loader, f, &actor, name, uv.data(), static_cast<unsigned int>(uv.size()));
    });
  };
  CPelActorMesh plain, doubled, disabled;
  give_texture(plain);
  give_texture(doubled, doubling);
  give_texture(disabled, doubling);
  disabled.EnableTexture(false);  // HasTexture() false: the matrix is not applied
  EXPECT_EQ(text_for(plain),
            "point[\n0.250000 -0.500000,\n0.000000 0.000000,\n999999.875000 -999999.875000,\n"
            "0.000000 0.000000]\n");
  EXPECT_EQ(text_for(doubled),
            "point[\n0.500000 -1.000000,\n0.000000 0.000000,\n0.000000 0.000000,\n"
            "0.000000 0.000000]\n");
  EXPECT_EQ(text_for(disabled), text_for(plain));
}

TEST(GetTexCoordArray, FindsTheFirstSetOfStateZeroOnlyForAnActorWithATexture) {
  const CPelVRMLLoader loader;
  V2 sentinel;
  const auto found = [&](CPelActor* actor, sglDrawable* d) {
    sglVec2<float>* result = &sentinel;
    A::GetTexCoordArray(loader, actor, d, &result);
    return result;
  };
  CPelActorMesh textured, bare;
  give_texture(textured);
  auto with = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  give_texcoords(*with, {{0.5f, 0.5f}});
  auto without = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  auto invalid = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  invalid->setState(0, {}, sglTexCoords());

  sglVec2<float>* got = found(&textured, with.get());
  ASSERT_NE(got, &sentinel);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->x, 0.5f);
  EXPECT_EQ(found(&bare, with.get()), &sentinel);         // no texture: not looked at
  EXPECT_EQ(found(&textured, without.get()), &sentinel);  // no state 0: result unchanged
  EXPECT_EQ(found(&textured, invalid.get()), &sentinel);  // a set without data
}

struct BrokenCase {
  const char* what;
  sglRef<sglGeoSet> set;
  const char* dropped = nullptr;  // the field left out, or null when the whole set is
};

sglRef<sglGeoSet> as_geoset(sglGeoSet* set) { return sglRef<sglGeoSet>(set); }

// Geosets whose coordinate indices or counts reach past their arrays, or that have no
// primitive: none is written, the traversal is told so, and the Shape is not even opened.
std::vector<BrokenCase> broken_sets() {
  std::vector<BrokenCase> cases;
  const auto add = [&](const char* what, sglGeoSet* set) {
    cases.push_back({what, as_geoset(set)});
  };

  add("indexed: no primitive", indexed_set(numbered_points(3), {0, 1, 2}, 0).get());
  add("indexed: index past the points", indexed_set(numbered_points(3), {0, 1, 3}, 1).get());
  add("indexed: fewer indices than 3 per triangle",
      indexed_set(numbered_points(3), {0, 1, 2, 0}, 2).get());
  add("indexed: an index of 2^32 - 1",
      indexed_set(numbered_points(3), {0, 1, 0xFFFFFFFFu}, 1).get());
  {
    sglRef<sglIndexedTriangleSet> s(new sglIndexedTriangleSet);
    s->setCoordIndexList(array<unsigned int>({0, 1, 0x80000000u}), 0, 0);
    s->setNumPrims(1);
    add("indexed without points: an index written as a negative number", s.get());
  }
  add("strips: no primitive", strip_set(numbered_points(3), {0, 1, 2}, {}).get());
  add("strips: lengths past the index list",
      strip_set(numbered_points(3), {0, 1, 2}, {3, 1}).get());
  add("strips: index past the points", strip_set(numbered_points(3), {0, 1, 2, 3}, {4}).get());
  {
    auto s = strip_set(numbered_points(3), {0, 1, 2}, {3});
    s->setNumPrims(2);  // one length for two strips
    add("strips: fewer lengths than strips", s.get());
  }
  add("plain: no primitive", triangle_set({}).get());
  {
    auto s = triangle_set(numbered_points(6));
    s->setNumPrims(3);
    add("plain: fewer points than 3 per triangle", s.get());
  }
  return cases;
}

// Geosets whose normals or texture coordinates would be written out of range: the block is
// written without that field (and its index list), everything else as usual.
std::vector<BrokenCase> partly_broken_sets() {
  std::vector<BrokenCase> cases;
  const auto add = [&](const char* what, sglGeoSet* set, const char* dropped) {
    cases.push_back({what, as_geoset(set), dropped});
  };
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    s->setNormalList(sglGeoSet::PER_VERTEX, array<V3>({{0, 0, 1}}), sglGeoSet::FLOAT, 0, 0);
    s->setNormalIndexList(array<unsigned int>({0, 1, 0}), 0, 0);
    add("indexed: normal index past the normals", s.get(), "normal");
  }
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    s->setNormalIndexList(array<unsigned int>({0, 0}), 0, 0);
    add("indexed: short normal index list", s.get(), "normal");
  }
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    give_texcoords(*s, {{0, 0}, {1, 1}});
    s->setTexCoordIndexList(array<unsigned int>({0, 1, 2}), 0, 0);
    add("indexed: texture index past the texture coordinates", s.get(), "texCoord");
  }
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    give_texcoords(*s, {{0, 0}, {1, 1}, {1, 0}});
    s->setTexCoordIndexList(array<unsigned int>({0, 1}), 0, 0);
    add("indexed: short texture index list", s.get(), "texCoord");
  }
  {
    static V2 nowhere;
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    s->setState(0, {}, sglTexCoords(new sglDataPtr(&nowhere, 0), sglGeoSet::FLOAT, 2, 0, 0));
    add("indexed: no texture coordinate, yet the first pair would be written", s.get(), "texCoord");
  }
  {
    sglRef<sglMonoIndexedTriangleStripSet> s(new sglMonoIndexedTriangleStripSet);
    s->setCoordList(array(numbered_points(4)), sglGeoSet::FLOAT, 3, 0, 0);
    s->setNormalList(sglGeoSet::PER_VERTEX, array(numbered_points(3)), sglGeoSet::FLOAT, 0, 0);
    s->setCoordIndexList(array<unsigned int>({0, 1, 2, 3}), 0, 0);
    s->setPrimLengths(array<unsigned int>({4}));
    s->setNumPrims(1);
    add("mono strips: fewer normals than points", s.get(), "normal");
  }
  // Coincident points: the merge compares their normals, and must not read the missing one.
  add("plain: fewer normals than vertices",
      triangle_set(std::vector<V3>(3, V3{1, 2, 3}), numbered_points(2)).get(), "normal");
  {
    auto s = triangle_set(numbered_points(3));
    give_texcoords(*s, {{0, 0}, {1, 1}});
    add("plain: fewer texture coordinates than vertices", s.get(), "texCoord");
  }
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    give_colors(*s, {{1, 0, 0, 1}});
    s->setColorIndexList(array<unsigned int>({0, 1, 0}), 0, 0);
    add("indexed: colour index past the colours", s.get(), "color");
  }
  {
    auto s = indexed_set(numbered_points(3), {0, 1, 2}, 1);
    give_colors(*s, {{1, 0, 0, 1}, {0, 1, 0, 1}});
    add("indexed: fewer colours than points, no colour index list", s.get(), "color");
  }
  {
    auto s = triangle_set(numbered_points(3));
    give_colors(*s, {{1, 0, 0, 1}});
    add("plain: fewer colours than vertices", s.get(), "color");
  }
  return cases;
}

// What the writer of the set's kind writes for it.
std::string block_of(sglGeoSet* set, CPelActor& actor) {
  if (auto* s = dynamic_cast<sglIndexedTriangleSet*>(set)) return written(s, actor);
  if (auto* s = dynamic_cast<sglIndexedTriangleStripSet*>(set)) return written(s, actor);
  if (auto* s = dynamic_cast<sglMonoIndexedTriangleStripSet*>(set)) return written(s, actor);
  if (auto* s = dynamic_cast<sglTriangleSet*>(set)) return written(s, actor);
  return "<unknown kind>";
}

TEST(IsGeoSetWritable, RefusesSetsThatReachPastTheirArraysAndOpensNoShape) {
  for (const BrokenCase& c : broken_sets()) {
    CPelActorMesh actor;
    give_texture(actor);  // texture coordinates would be written
    EXPECT_FALSE(writable(c.set.get(), actor)) << c.what;
    export_test::give_geode(&actor, {c.set.get()});
    EXPECT_EQ(export_test::shapes_of(&actor), "") << c.what;
    // The writers refuse on their own as well.
    const std::string direct = capture([&](FILE* f) {
      const CPelVRMLLoader loader;
      A::WriteAttributes(loader, f, &actor, c.set.get(), "");
    });
    EXPECT_EQ(direct + block_of(c.set.get(), actor), "") << c.what;
  }
}

// Only what would be out of range is dropped: normals or texture coordinates that reach past
// their lists leave the block without them. Texture coordinates are only written (and
// checked) for an actor with a texture.
TEST(IsGeoSetWritable, DropsOnlyTheFieldThatWouldBeWrittenOutOfRange) {
  for (const BrokenCase& c : partly_broken_sets()) {
    for (const bool textured : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (textured ? ", textured" : ", no texture"));
      CPelActorMesh actor;
      if (textured) give_texture(actor);
      EXPECT_TRUE(writable(c.set.get(), actor));
      const std::string block = block_of(c.set.get(), actor);
      EXPECT_EQ(block.rfind("geometry IndexedFaceSet{\ncoord Coordinate{\npoint[\n", 0), 0u)
          << block;
      EXPECT_NE(block.find("coordIndex[\n"), std::string::npos) << block;
      EXPECT_EQ(block.size() >= 4 ? block.substr(block.size() - 4) : "", "]}}\n") << block;
      EXPECT_EQ(block.find(std::string(c.dropped) + " "), std::string::npos) << block;
      EXPECT_EQ(block.find(std::string(c.dropped) + "Index"), std::string::npos) << block;
    }
  }
}

// The limits themselves are fine: the last index of each list, and a geoset of another kind
// is not one the writers take.
TEST(IsGeoSetWritable, AcceptsSetsThatUseTheirArraysExactly) {
  auto indexed = indexed_set(numbered_points(3), {0, 1, 2}, 1);
  indexed->setNormalList(sglGeoSet::PER_VERTEX, array(numbered_points(2)), sglGeoSet::FLOAT, 0, 0);
  indexed->setNormalIndexList(array<unsigned int>({1, 1, 0}), 0, 0);
  give_texcoords(*indexed, {{0, 0}, {1, 1}});
  indexed->setTexCoordIndexList(array<unsigned int>({1, 0, 1}), 0, 0);
  EXPECT_TRUE(writable(indexed.get()));
  EXPECT_TRUE(writable(strip_set(numbered_points(3), {0, 1, 2, 2}, {3, 1}).get()));
  EXPECT_TRUE(writable(triangle_set(numbered_points(3), numbered_points(3)).get()));
  EXPECT_FALSE(writable(nullptr));
  sglRef<sglIndexedGeoSet> other(new sglIndexedGeoSet);
  other->setNumPrims(1);
  EXPECT_FALSE(writable(other.get()));
}

TEST(MergeVertices, MergeIsNotTransitive) {
  // The middle point lies within the tolerance of both others. It joins the first
  // representative in sorted order, the last point (nearest the reference point 2.14 * p0 +
  // 2.14); the first point is too far from that representative and stays on its own, although
  // it is within the tolerance of the middle point.
  std::vector<V3> p = {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}};
  std::vector<unsigned int> index(3, 99);
  MergeVertices(p.data(), 3, index.data(), 1.0, nullptr, 0.01);
  EXPECT_EQ(index, (std::vector<unsigned int>{0, 2, 2}));
}

TEST(MergeVertices, LeavesTheIndexArrayAloneWithoutInput) {
  std::vector<V3> p = {{0, 0, 0}};
  std::vector<unsigned int> index(1, 99);
  MergeVertices(p.data(), 0, index.data(), 1.0, nullptr, 0.01);
  MergeVertices(nullptr, 1, index.data(), 1.0, nullptr, 0.01);
  MergeVertices(p.data(), -1, index.data(), 1.0, nullptr, 0.01);
  EXPECT_EQ(index[0], 99u);
}

// Not-a-number coordinates never merge, and neither they nor a tolerance that is not
// finite turn the forward scan into a scan of every pair; identical vertices still merge.
TEST(MergeVertices, NonFiniteInputMergesOnlyWhatIsEqual) {
  std::vector<V3> p(2000, V3{kNaN, 0, 0});
  p[0] = p[1] = {1, 2, 3};
  p[2] = {1, 2, 3.5f};
  std::vector<unsigned int> index(p.size());
  MergeVertices(p.data(), static_cast<int32_t>(p.size()), index.data(), 0.1, nullptr, 0.01);
  EXPECT_EQ(index[1], 0u);
  EXPECT_EQ(index[2], 2u);
  for (std::size_t i = 3; i < p.size(); ++i) ASSERT_EQ(index[i], i) << i;

  for (double tolerance : {double(kInf), double(kNaN)}) {
    MergeVertices(p.data(), 3, index.data(), tolerance, nullptr, 0.01);
    EXPECT_EQ(index[1], 0u);
    EXPECT_EQ(index[2], 2u) << "a tolerance of " << tolerance << " is an exact comparison";
  }
}

}  // namespace

namespace {

// The merge as a plain forward scan over every record of each window, one test after the
// other: the writer's faster scan must make exactly the same merges.
struct reference_record {
  float x, y, z;
  std::uint32_t vertex;
  double distance;
};

std::vector<unsigned int> reference_merge(const std::vector<V3>& p, double tolerance,
                                          const std::vector<V3>* normals) {
  const std::size_t n = p.size();
  std::vector<unsigned int> index(n);
  const float rx = float(double(p[0].x * 2.14f) + 2.14), ry = float(double(p[0].y * 2.14f) + 2.14),
              rz = float(double(p[0].z * 2.14f) + 2.14);
  std::vector<reference_record> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float dx = rx - p[i].x, dy = ry - p[i].y, dz = rz - p[i].z;
    r[i] = {p[i].x, p[i].y, p[i].z, std::uint32_t(i),
            double(std::sqrt(dx * dx + dy * dy + dz * dz))};
  }
  std::qsort(r.data(), n, sizeof(reference_record), CPelGeomTools::compare);
  std::vector<bool> flag(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (flag[k]) continue;
    index[r[k].vertex] = r[k].vertex;
    flag[k] = true;
    for (std::size_t j = k + 1; j < n; ++j) {
      const float d = float(r[k].distance - r[j].distance);
      if (d > tolerance || d < -tolerance || std::isnan(d)) break;
      if (flag[j]) continue;
      const bool near = tolerance == 0.0 ? r[k].x == r[j].x && r[k].y == r[j].y && r[k].z == r[j].z
                                         : std::fabs(r[k].x - r[j].x) < tolerance &&
                                               std::fabs(r[k].y - r[j].y) < tolerance &&
                                               std::fabs(r[k].z - r[j].z) < tolerance;
      if (!near) continue;
      if (normals && !((*normals)[r[k].vertex].cross((*normals)[r[j].vertex]).length() < 0.01))
        continue;
      index[r[j].vertex] = r[k].vertex;
      flag[j] = true;
    }
  }
  return index;
}

// Clouds of clustered points (many within the tolerance of each other, exact duplicates,
// points on a lattice whose spacing equals the tolerance, a few not finite), with and without
// normals of a few directions, at several tolerances including 0.
TEST(MergeVertices, MakesTheSameMergesAsAPlainScanOfEveryWindow) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const V3 directions[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6f, 0.8f, 0}};
  for (int round = 0; round < 24; ++round) {
    const double tolerance = round % 4 == 0 ? 0.0 : std::pow(10.0, -(round % 4)) * 0.5;
    std::vector<V3> p, normals;
    for (int i = 0; i < 3000; ++i) {
      V3 q;
      switch (i % 5) {
        case 0: q = {unit(random), unit(random), unit(random)}; break;
        case 1: q = p.empty() ? V3{0, 0, 0} : p[random() % p.size()]; break;  // duplicate
        case 2:
          q = {std::floor(unit(random) * 8) * float(tolerance), 0.5f,  // lattice
               std::floor(unit(random) * 8) * float(tolerance)};
          break;
        case 3:
          q = p.empty() ? V3{0, 0, 0}
                        : p[random() % p.size()] +
                              V3{unit(random), unit(random), unit(random)} * float(tolerance);
          break;
        default: q = i % 50 == 4 ? V3{kNaN, 0, 0} : V3{unit(random) * 0.01f, 0.25f, 0.25f};
      }
      p.push_back(q);
      normals.push_back(directions[random() % 4]);
    }
    for (bool with_normals : {false, true}) {
      std::vector<unsigned int> index(p.size(), 12345);
      MergeVertices(p.data(), int32_t(p.size()), index.data(), tolerance,
                    with_normals ? normals.data() : nullptr, 0.01);
      EXPECT_EQ(index, reference_merge(p, tolerance, with_normals ? &normals : nullptr))
          << "round " << round << ", tolerance " << tolerance << ", normals " << with_normals;
    }
  }
}

}  // namespace

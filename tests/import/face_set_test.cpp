// IndexedFaceSet translation: index lists for every binding, face counts, the host calls and
// their values, and the checks that keep every index inside its array.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deleteable_data_ptr.h"
#include "importer_access.h"
#include "log_capture.h"
#include "tri_stripper.h"
#include "vrml97/vrml97.h"

namespace {

using Access = sglLoadFile_wrl_test_access;
using Indices = std::optional<std::vector<unsigned int>>;

// One face set translated on its own: the first Shape of a world, a fresh geode, a statelet
// list holding the lighting statelet, and the texture flag as given.
struct FaceSetRun {
  vrml97::SceneGraph graph;
  sglLoadFile_wrl importer;
  std::unique_ptr<sglGeode> geode = std::make_unique<sglGeode>();
  std::vector<sglStatelet*> statelets;
  // Goes in as whether the Shape has a texture and comes out as whether texture coordinates were
  // really attached.
  bool textured = false;
  // False only when the translation found no Coordinate node; it keeps its initial true if the
  // world could not be parsed.
  bool has_coordinate = true;
  std::vector<std::string> log;

  // Parses the text, runs the translation once and keeps its results in the members, so that a
  // test only has to look at them afterwards.
  FaceSetRun(const std::string& face_set, bool with_texture) : textured(with_texture) {
    const std::string text =
        "#VRML V2.0 utf8\nDEF S Shape { geometry DEF F IndexedFaceSet { " + face_set + " } }\n";
    const vrml97::LoadResult r = graph.loadFromMemory(text, "faces.wrl");
    EXPECT_TRUE(r) << r.message;
    // EXPECT_TRUE does not stop the constructor, so this keeps a failed parse from indexing an
    // empty list.
    if (graph.rootNodes().empty()) return;
    const vrml97::Node* shape = graph.rootNodes()[0];
    // Stands in for what is already in the list when a geometry is translated. Statelets for
    // culling and winding have to come after it.
    statelets.push_back(new sglLighting(true));
    // Capturing begins after the parse, so the log holds messages of the translation alone and can
    // be compared as a whole.
    LogCapture capture;
    const auto result =
        Access::translateFaceSet(importer, shape, shape->firstChildOfType("IndexedFaceSet"),
                                 geode.get(), statelets, textured);
    textured = result.textured;
    has_coordinate = result.has_coordinate;
    log = capture.texts();
    // The run takes a reference of its own on each statelet, so the pointers stay good for the
    // tests whether or not a set took them. The destructor gives these references back.
    for (sglStatelet* s : statelets) s->ref();
  }
  // The geode goes first, while the references held here still keep the statelets alive; only then
  // are those dropped.
  ~FaceSetRun() {
    geode.reset();
    for (sglStatelet* s : statelets) s->unref();
  }

  // Returns null unless the geode holds exactly one geometry and it is a triangle set, so one null
  // check in a test covers no set, several sets and a wrong type. The geode keeps ownership.
  const sglIndexedTriangleSet* set() const {
    return geode->getNumGeometries() == 1
               ? dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(0))
               : nullptr;
  }
};

// No list becomes nullopt, which differs from a list with no entries, so a binding that was left
// out cannot be mistaken for an empty one. The data is read as unsigned int without a check: pass
// index lists only.
Indices values_of(const sglDataPtr* p) {
  if (!p) return std::nullopt;
  const auto* data = static_cast<const unsigned int*>(p->getData());
  return std::vector<unsigned int>(data, data + p->getNumElements());
}

// The start shared by the importer's own warnings. Their place and name come from the text and
// file name that FaceSetRun uses; change one and the other must follow.
const std::string kWarning = "sglLoadFile_wrl: Warning: faces.wrl, line 2: IndexedFaceSet F: ";
// This message and the next come from the triangle stripper, which knows neither file nor line, so
// they lack the prefix above.
const std::string kDegenerateTriangle =
    "sglTriStripper::addTriangleFace() warning: ignoring degenerate triangle\n";
const std::string kDegenerateFace =
    "sglTriStripper::addPolyFace() warning: ignoring degenerate face\n";

// Four points, so valid coordinate indices run from 0 to 3. The pieces below end in a space so
// that cases can join them in any order.
const std::string kSquare = "coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } ";
// The square cut along the diagonal from point 0 to point 2. Its highest index, 3, is what decides
// whether a shorter value array still fits.
const std::string kTwoTriangles = "coordIndex [0 1 2 -1 0 2 3 -1] ";
const std::string kFourNormals = "normal Normal { vector [0 0 1, 0 0 1, 0 1 0, 1 0 0] } ";
// One colour fewer than the square has points: enough for up to three faces, but too few when
// coordIndex, which reaches 3, is used to pick colours per vertex.
const std::string kThreeColors = "color Color { color [1 0 0, 0 1 0, 0 0 1] } ";
const std::string kFourTexCoords = "texCoord TextureCoordinate { point [0 0, 1 0, 1 1, 0 1] } ";

// The first three count the file's faces by their number of corners, even faces that are dropped
// or degenerate; indep counts the triangles that reach the set. One quad gives 0, 1, 0, 2. The
// face 0 1 1 3 4, an empty face and a triangle give 1, 0, 2, 3.
struct Counts {
  int tris, quads, polys, indep;
};

struct FaceSetCase {
  // Also becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string face_set;
  bool textured;
  Indices coords, normals, colors, tex_coords;  // nullopt: no such list; coords nullopt: no set
  Counts counts;
  // The complete log in order; an empty list demands silence.
  std::vector<std::string> log;
};

// What kTwoTriangles becomes once its separators are taken out: six corners, three per triangle.
const std::vector<unsigned int> kTwoTriangleCorners{0, 1, 2, 0, 2, 3};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const FaceSetCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FaceSetCase kFaceSetCases[] = {
    {"two_triangles", kSquare + kTwoTriangles, false, kTwoTriangleCorners, {}, {}, {},
     {2, 0, 0, 2}, {}},
    {"last_separator_left_out", kSquare + "coordIndex [0 1 2 -1 0 2 3]", false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2}, {}},
    {"quad_in_zig_zag_order", kSquare + "coordIndex [0 1 2 3 -1]", false,
     std::vector<unsigned int>{0, 1, 3, 3, 1, 2}, {}, {}, {}, {0, 1, 0, 2}, {}},
    {"normals_per_vertex_follow_coord_index", kSquare + kFourNormals + kTwoTriangles, false,
     kTwoTriangleCorners, kTwoTriangleCorners, {}, {}, {2, 0, 0, 2}, {}},
    {"normals_per_vertex_by_normal_index",
     kSquare + kFourNormals + kTwoTriangles + "normalIndex [3 2 1 -1 0 1 2 -1]", false,
     kTwoTriangleCorners, std::vector<unsigned int>{3, 2, 1, 0, 1, 2}, {}, {}, {2, 0, 0, 2}, {}},
    {"normal_index_longer_than_coord_index_drops_normals_silently",
     kSquare + kFourNormals + kTwoTriangles + "normalIndex [0 1 2 -1 0 2 3 -1 0]", false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2}, {}},
    {"normals_per_face_by_face_number",
     kSquare + "normalPerVertex FALSE normal Normal { vector [0 0 1, 0 1 0, 1 0 0] } "
               "coordIndex [0 1 2 -1 0 2 3 -1 1 2 3 -1]",
     false, std::vector<unsigned int>{0, 1, 2, 0, 2, 3, 1, 2, 3},
     std::vector<unsigned int>{0, 0, 0, 1, 1, 1, 2, 2, 2}, {}, {}, {3, 0, 0, 3}, {}},
    {"normals_per_face_by_normal_index",
     kSquare + "normalPerVertex FALSE " + kFourNormals + kTwoTriangles + "normalIndex [3 0]",
     false, kTwoTriangleCorners, std::vector<unsigned int>{3, 3, 3, 0, 0, 0}, {}, {},
     {2, 0, 0, 2}, {}},
    {"normals_per_face_cover_every_triangle_of_a_face",
     kSquare + "normalPerVertex FALSE " + kFourNormals + "coordIndex [0 1 2 3 -1]", false,
     std::vector<unsigned int>{0, 1, 3, 3, 1, 2}, std::vector<unsigned int>{0, 0, 0, 0, 0, 0},
     {}, {}, {0, 1, 0, 2}, {}},
    {"empty_normal_vector_means_no_normals",
     kSquare + "normal Normal { vector [] } " + kTwoTriangles, false, kTwoTriangleCorners, {},
     {}, {}, {2, 0, 0, 2}, {}},
    {"colors_per_vertex_follow_coord_index",
     kSquare + "color Color { color [1 0 0, 0 1 0, 0 0 1, 1 1 1] } " + kTwoTriangles, false,
     kTwoTriangleCorners, {}, kTwoTriangleCorners, {}, {2, 0, 0, 2}, {}},
    {"colors_per_vertex_by_color_index",
     kSquare + kThreeColors + kTwoTriangles + "colorIndex [0 1 2 -1 2 1 0 -1]", false,
     kTwoTriangleCorners, {}, std::vector<unsigned int>{0, 1, 2, 2, 1, 0}, {}, {2, 0, 0, 2}, {}},
    {"colors_per_face_by_color_index",
     kSquare + "colorPerVertex FALSE " + kThreeColors + kTwoTriangles + "colorIndex [2 0]", false,
     kTwoTriangleCorners, {}, std::vector<unsigned int>{2, 2, 2, 0, 0, 0}, {}, {2, 0, 0, 2}, {}},
    {"colors_per_face_by_face_number",
     kSquare + "colorPerVertex FALSE " + kThreeColors + kTwoTriangles, false,
     kTwoTriangleCorners, {}, std::vector<unsigned int>{0, 0, 0, 1, 1, 1}, {}, {2, 0, 0, 2}, {}},
    {"texture_coordinates_follow_coord_index", kSquare + kFourTexCoords + kTwoTriangles, true,
     kTwoTriangleCorners, {}, {}, kTwoTriangleCorners, {2, 0, 0, 2}, {}},
    {"texture_coordinates_by_tex_coord_index",
     kSquare + kFourTexCoords + kTwoTriangles + "texCoordIndex [3 2 1 -1 0 1 2 -1]", true,
     kTwoTriangleCorners, {}, {}, std::vector<unsigned int>{3, 2, 1, 0, 1, 2}, {2, 0, 0, 2}, {}},
    {"texture_coordinates_without_texture_are_ignored", kSquare + kFourTexCoords + kTwoTriangles,
     false, kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2}, {}},
    {"texture_without_texture_coordinates", kSquare + kTwoTriangles, true, kTwoTriangleCorners,
     {}, {}, {}, {2, 0, 0, 2}, {}},
    {"all_bindings_at_once",
     kSquare + kFourNormals + kThreeColors + kFourTexCoords +
         "colorPerVertex FALSE coordIndex [0 1 2 3 -1] texCoordIndex [3 2 1 0 -1]",
     true, std::vector<unsigned int>{0, 1, 3, 3, 1, 2}, std::vector<unsigned int>{0, 1, 3, 3, 1, 2},
     std::vector<unsigned int>{0, 0, 0, 0, 0, 0}, std::vector<unsigned int>{3, 2, 0, 0, 2, 1},
     {0, 1, 0, 2}, {}},
    {"empty_coord_index_makes_no_set", kSquare + "coordIndex []", false, {}, {}, {}, {},
     {0, 0, 0, 0}, {}},
    {"degenerate_faces_and_triangles_still_count",
     "coord Coordinate { point [0 0 0, 1 0 0, 2 1 0, 1 2 0, 0 1 0] } "
     "coordIndex [0 1 1 3 4 -1 -1 0 1 2]",
     false, std::vector<unsigned int>{0, 1, 4, 4, 1, 3, 0, 1, 2}, {}, {}, {}, {1, 0, 2, 3},
     {kDegenerateTriangle, kDegenerateFace}},
    {"only_degenerate_triangles_make_no_set", kSquare + "coordIndex [0 0 1 -1]", false, {}, {},
     {}, {}, {1, 0, 0, 0}, {kDegenerateTriangle}},

    // Indices are checked against the arrays they index.
    {"faces_with_coordinates_out_of_range_are_dropped",
     kSquare + "coordIndex [0 1 2 -1 0 2 9 -1 0 -3 2 3 -1]", false,
     std::vector<unsigned int>{0, 1, 2}, {}, {}, {}, {2, 1, 0, 1},
     {kWarning + "2 faces with a coordinate index out of range dropped\n"}},
    {"empty_coordinate_array_drops_every_face",
     "coord Coordinate { point [] } coordIndex [0 1 2]", false, {}, {}, {}, {}, {1, 0, 0, 0},
     {kWarning + "1 face with a coordinate index out of range dropped\n"}},
    {"normal_index_out_of_range",
     kSquare + kFourNormals + kTwoTriangles + "normalIndex [0 1 2 -1 0 2 7 -1]", false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "normal index out of range, normals ignored\n"}},
    {"per_face_normal_index_shorter_than_faces",
     kSquare + "normalPerVertex FALSE " + kFourNormals + kTwoTriangles + "normalIndex [1]", false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "normalIndex has fewer values than faces, normals ignored\n"}},
    {"fewer_normals_than_faces",
     kSquare + "normalPerVertex FALSE normal Normal { vector [0 0 1] } " + kTwoTriangles, false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "fewer normals than faces, normals ignored\n"}},
    {"empty_color_brings_no_colors", kSquare + "color Color { color [] } " + kTwoTriangles, false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "color index out of range, colors ignored\n"}},
    {"coord_index_beyond_the_colors",
     kSquare + "color Color { color [1 0 0, 0 1 0] } " + kTwoTriangles, false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "color index out of range, colors ignored\n"}},
    // coordIndex reaches 3, one past the three colours: the boundary of the check.
    {"coord_index_one_past_the_colors", kSquare + kThreeColors + kTwoTriangles, false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "color index out of range, colors ignored\n"}},
    {"color_index_shorter_than_coord_index",
     kSquare + kThreeColors + kTwoTriangles + "colorIndex [0 1 2 -1 0]", false,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "colorIndex shorter than coordIndex, colors ignored\n"}},
    {"negative_per_face_color_index",
     kSquare + "colorPerVertex FALSE " + kThreeColors + kTwoTriangles + "colorIndex [-1 0]",
     false, kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "color index out of range, colors ignored\n"}},
    {"tex_coord_index_out_of_range",
     kSquare + kFourTexCoords + kTwoTriangles + "texCoordIndex [0 1 2 -1 0 2 4 -1]", true,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "texture coordinate index out of range, texture coordinates ignored\n"}},
    {"tex_coord_index_shorter_than_coord_index",
     kSquare + kFourTexCoords + kTwoTriangles + "texCoordIndex [0 1 2 -1 0 2]", true,
     kTwoTriangleCorners, {}, {}, {}, {2, 0, 0, 2},
     {kWarning + "texCoordIndex shorter than coordIndex, texture coordinates ignored\n"}},
};
// clang-format on

class FaceSetTranslation : public testing::TestWithParam<FaceSetCase> {};

// Runs one row of the table: the log and the counts are checked for every row, then the lists
// where a set is expected.
TEST_P(FaceSetTranslation, FillsTheIndexListsOfOneTriangleSet) {
  const FaceSetCase& c = GetParam();
  const FaceSetRun run(c.face_set, c.textured);
  EXPECT_TRUE(run.has_coordinate);
  // Compared whole, so a row fails on a message too many as well as on one missing.
  EXPECT_EQ(run.log, c.log);
  EXPECT_EQ(Access::numSrcTris(run.importer), c.counts.tris);
  EXPECT_EQ(Access::numSrcQuads(run.importer), c.counts.quads);
  EXPECT_EQ(Access::numSrcPolys(run.importer), c.counts.polys);
  // Checked before the early return below because counts matter without a set too: the face 0 0 1
  // counts as one source triangle and yields none.
  EXPECT_EQ(Access::numIndepTris(run.importer), c.counts.indep);
  // An empty coordIndex, nothing but degenerate triangles, or no face with valid coordinates must
  // leave the geode empty rather than holding an empty set.
  if (!c.coords) {
    EXPECT_EQ(run.geode->getNumGeometries(), 0u);
    return;
  }
  const sglIndexedTriangleSet* set = run.set();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->getNumPrims(), c.coords->size() / 3);
  // Corners come in the order the face is cut. The quad 0 1 2 3 turns into 0 1 3 and 3 1 2.
  EXPECT_EQ(values_of(set->getCoordIndexList()), c.coords);
  // Each list runs parallel to the coordinate list, one entry per corner, whatever the binding in
  // the file. Values per face are repeated for each corner of its triangles, so normalIndex [3 0]
  // over two triangles becomes 3 3 3 0 0 0.
  EXPECT_EQ(values_of(set->getNormalIndexList()), c.normals);
  EXPECT_EQ(values_of(set->getColorIndexList()), c.colors);
  // Corners are picked by their position in the face, not by coordinate index. With texCoordIndex
  // 3 2 1 0, the quad's cut takes positions 0 1 3 3 1 2 and so gives 3 2 0 0 2 1.
  EXPECT_EQ(values_of(set->getTexCoordIndexList()), c.tex_coords);
  // Values and indices go together: when the indices are rejected, the value array must be left
  // out too.
  EXPECT_EQ(set->getNormalList() != nullptr, c.normals.has_value());
  EXPECT_EQ(set->getColorList() != nullptr, c.colors.has_value());
  // The flag ends up false for a textured shape whose texture coordinates are missing or rejected,
  // not just for one without a texture.
  EXPECT_EQ(run.textured, c.tex_coords.has_value());
  const auto* state = set->getState(0);
  ASSERT_NE(state, nullptr);
  // The texture coordinate array hangs on the state, while its index list sits on the set, so both
  // places are checked.
  EXPECT_EQ(state->getTexCoordList().size(), c.tex_coords ? 1u : 0u);
}

// The generator names each test after its row, so a failure points at the case and not at a
// number.
INSTANTIATE_TEST_SUITE_P(Bindings, FaceSetTranslation, testing::ValuesIn(kFaceSetCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A face of many corners (more than the walk keeps on its stack) is cut as the triangulator cuts
// it on its own, and the faces around it keep their per-face values.
TEST(FaceSetTranslation, AFaceOfManyCornersIsCutWhole) {
  // Must stay above the number of corners the walk keeps on its stack, or this test no longer
  // reaches the path for large faces.
  const unsigned corners = 41;
  std::string points, index;
  std::vector<sglVertStructVNTC> face;
  for (unsigned i = 0; i < corners; ++i) {
    // Lays the points out in rows of seven, so no two coincide: corner 40 stands at 5, 5.
    points += std::to_string(i % 7) + " " + std::to_string(i / 7) + " 0, ";
    index += std::to_string(i) + " ";
    // Coordinate i with colour 1, since this is the second face and colours go by face number. The
    // two zeros fill the normal and texture indices, which are not compared.
    face.push_back({i, 0, 0, 1});
  }
  const FaceSetRun run("coord Coordinate { point [" + points +
                           "] } colorPerVertex FALSE "
                           "color Color { color [1 0 0, 0 1 0, 0 0 1] } coordIndex [0 1 2 -1 " +
                           index + "-1 3 4 5] ",
                       false);
  // Cutting the same face directly supplies the expected triangles, so the test does not depend on
  // how the cut is chosen, only on both ways agreeing.
  sglTriStripper<sglVertStructVNTC> alone;
  alone.addPolyFace(face);
  // The first triangle, face 0, comes before the large face. The last one, face 2, is added after
  // the loop, so a shift in the numbering of faces would show in its colour.
  std::vector<unsigned int> coords{0, 1, 2}, colors{0, 0, 0};
  for (const auto& tri : alone.m_trilist)
    for (const sglVertStructVNTC& c : tri.corner) {
      coords.push_back(c.m_vindex);
      colors.push_back(c.m_cindex);
    }
  coords.insert(coords.end(), {3, 4, 5});
  colors.insert(colors.end(), {2, 2, 2});
  const sglIndexedTriangleSet* set = run.set();
  ASSERT_NE(set, nullptr);
  // A face of n corners gives n - 2 triangles: 39 from the large one, plus the two small ones, 41
  // in all.
  EXPECT_EQ(set->getNumPrims(), corners - 2 + 2);
  EXPECT_EQ(values_of(set->getCoordIndexList()), coords);
  EXPECT_EQ(values_of(set->getColorIndexList()), colors);
  EXPECT_EQ(Access::numSrcPolys(run.importer), 1);
  EXPECT_EQ(Access::numSrcTris(run.importer), 2);
}

// Every host call gets the values the host expects, and the arrays hold the file's data.
TEST(FaceSetTranslation, HandsArraysAndStateWithTheirValues) {
  // Normals and texture coordinates go by vertex and colours by face, so one run passes every kind
  // of array to the host, along with both optional statelets.
  const FaceSetRun run(kSquare + kFourNormals + kThreeColors + kFourTexCoords +
                           "solid FALSE ccw FALSE colorPerVertex FALSE " + kTwoTriangles,
                       true);
  const sglIndexedTriangleSet* set = run.set();
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->isDisplayListEnabled());

  const sglAttribute& coords = set->getCoordAttribute();
  EXPECT_EQ(coords.type, 6);
  EXPECT_EQ(coords.components, 3);
  // Together with the offset of 0 this describes values packed one after another from the start of
  // the array, which is how the checks below read them.
  EXPECT_EQ(coords.stride, 0);
  EXPECT_EQ(coords.offset, 0);
  // Elements are whole points, not floats: twelve numbers in the file make four.
  ASSERT_EQ(coords.data->getNumElements(), 4u);
  EXPECT_EQ(static_cast<const sglVec3<float>*>(coords.data->getData())[2],
            (sglVec3<float>{1, 1, 0}));

  const sglAttribute& normals = set->getNormalAttribute();
  EXPECT_EQ(normals.binding, 3);
  EXPECT_EQ(normals.type, 6);
  EXPECT_EQ(normals.stride, 0);
  EXPECT_EQ(normals.offset, 0);
  ASSERT_EQ(normals.data->getNumElements(), 4u);
  EXPECT_EQ(static_cast<const sglVec3<float>*>(normals.data->getData())[3],
            (sglVec3<float>{1, 0, 0}));

  const sglAttribute& colors = set->getColorAttribute();
  // The same binding as for the normals, although the colours are per face in the file. The
  // difference has been absorbed by the index list, which repeats a face's colour for each corner.
  EXPECT_EQ(colors.binding, 3);
  EXPECT_EQ(colors.type, 6);
  EXPECT_EQ(colors.components, 4);
  EXPECT_EQ(colors.stride, 0);
  EXPECT_EQ(colors.offset, 0);
  // All three colours are handed over although only two faces use them; the array is not trimmed
  // to what is referenced.
  ASSERT_EQ(colors.data->getNumElements(), 3u);
  // Colours are widened from three components to four, the last being 1.
  EXPECT_EQ(static_cast<const sglVec4<float>*>(colors.data->getData())[1],
            (sglVec4<float>{0, 1, 0, 1}));

  for (const sglIndexList* list : {&set->getCoordIndexEntry(), &set->getNormalIndexEntry(),
                                   &set->getColorIndexEntry(), &set->getTexCoordIndexEntry()}) {
    ASSERT_NE(list->data, nullptr);
    // Two triangles of three corners. The four lists must agree in length, since one position in
    // them describes one corner.
    EXPECT_EQ(list->data->getNumElements(), 6u);
    EXPECT_EQ(list->stride, 0);
    EXPECT_EQ(list->offset, 0);
  }

  ASSERT_EQ(set->getNumStates(), 1u);
  const auto* state = set->getState(0);
  ASSERT_NE(state, nullptr);
  // The statelets in order: lighting first, then culling and the clockwise winding.
  const auto& statelets = state->getStatelets();
  // Later lines index this list, so a wrong length has to stop the test here.
  ASSERT_EQ(statelets.size(), 3u);
  const auto* lighting = dynamic_cast<const sglLighting*>(statelets[0]);
  const auto* cull = dynamic_cast<const sglCullMode*>(statelets[1]);
  const auto* front = dynamic_cast<const sglFrontFace*>(statelets[2]);
  // A cast yields null when the order is wrong, and the three pointers are used right after, so
  // this must be an ASSERT.
  ASSERT_TRUE(lighting && cull && front);
  EXPECT_TRUE(lighting->getEnable());
  EXPECT_EQ(cull->getMode(), 1);
  EXPECT_EQ(front->getMode(), 0x900);

  ASSERT_EQ(state->getTexCoordList().size(), 1u);
  const sglTexCoords& tex = state->getTexCoordList()[0];
  EXPECT_EQ(tex.getType(), 6);
  EXPECT_EQ(tex.getNumComponents(), 2);
  EXPECT_EQ(tex.getStride(), 0);
  EXPECT_EQ(tex.getOffset(), 0);
  // Four pairs from eight numbers. Element 2 below is the third pair of kFourTexCoords, 1 1.
  ASSERT_EQ(tex.getDataPtr()->getNumElements(), 4u);
  EXPECT_EQ(static_cast<const sglVec2<float>*>(tex.getDataPtr()->getData())[2],
            (sglVec2<float>{1, 1}));
}

TEST(FaceSetTranslation, SolidAndCounterClockwiseAddNoStatelets) {
  const FaceSetRun run(kSquare + kTwoTriangles, false);
  ASSERT_NE(run.set(), nullptr);
  // Both fields are left at their defaults, so only the lighting statelet put in by FaceSetRun may
  // be there, in the set's state as well as in the run's own list.
  EXPECT_EQ(run.set()->getState(0)->getStatelets().size(), 1u);
  EXPECT_EQ(run.statelets.size(), 1u);
}

TEST(FaceSetTranslation, MissingCoordinateEndsTheShape) {
  // Indices alone cannot make a surface. The result must tell the caller so, apart from the empty
  // geode, which an empty coordIndex leaves as well.
  const FaceSetRun run("solid FALSE coordIndex [0 1 2 -1]", false);
  EXPECT_FALSE(run.has_coordinate);
  // The complaint takes two log entries, the reason and then the place, and does not use the
  // warning prefix of the other checks.
  EXPECT_EQ(run.log, (std::vector<std::string>{"No Coordinate Nodes in IndexedFaceSet\n",
                                               "\tat faces.wrl, line 2\n"}));
  EXPECT_EQ(run.geode->getNumGeometries(), 0u);
  // The geode was named before the Coordinate was looked for.
  EXPECT_EQ(run.geode->getName(), "F");
}

}  // namespace

namespace {

// Walks depth first in child order, so the sets come out in the order their shapes were placed in
// the scene and can be picked by position. A set reached by two paths is listed twice. The
// pointers are borrowed and last only as long as the scene.
void collect_sets(const sglNode* node, std::vector<const sglIndexedTriangleSet*>& out) {
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      collect_sets(group->getChild(i), out);
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(i)))
        out.push_back(set);
}

}  // namespace

// Once the host has its copy, the arrays of a face set that only one path of the walk reaches
// are freed in the parsed world; a face set or coordinate node reached again (USE, a USEd
// parent, a file inlined twice) keeps them for its next translation.
// The importer's one-block arrays: the wrapper tells the count it was finished with (at most
// the room made), its data is what was written, and the host's last unref frees the block; a
// builder never finished frees its block itself (the sanitizer runs tell a leak).
TEST(FaceSetTranslation, OneBlockArraysHoldWhatWasWritten) {
  // Covers no room at all, a single element, an odd number and a larger block.
  for (const std::size_t room :
       {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
    SCOPED_TRACE(room);
    // Nothing, half and all of the room are used; a room of 7 is tried with 0, 3 and 7.
    for (const std::size_t count : {std::size_t(0), room / 2, room}) {
      sglInlineDataPtr<sglVec3<float>>::Builder array(room);
      for (std::size_t i = 0; i < count; ++i) array.data()[i] = {float(i), 0.5f, -float(i)};
      // From here the wrapper belongs to the reference, whose release at the end of each pass
      // frees the block.
      sglRef<sglDataPtr> held(array.finish(count));
      // The wrapper must report what was written, not the room made, or a reader would run on into
      // elements that were never set.
      ASSERT_EQ(held->getNumElements(), count);
      const auto* values = static_cast<const sglVec3<float>*>(held->getData());
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(values[i], (sglVec3<float>{float(i), 0.5f, -float(i)}));
    }
    // Goes out of scope without finish, so the builder still owns the block and has to free it.
    // Writing the last element first touches the far end of the room; with no room there is none,
    // and room - 1 would wrap around.
    sglInlineDataPtr<unsigned int>::Builder unfinished(room);
    if (room > 0) unfinished.data()[room - 1] = 1;
  }
  const sglVec4<float> colour{0.1f, 0.2f, 0.3f, 1.0f};
  // Copies one value out of a local variable, so the result must hold equal data in a block of its
  // own.
  sglRef<sglDataPtr> copy(host_copy(&colour, 1));
  EXPECT_EQ(*static_cast<const sglVec4<float>*>(copy->getData()), colour);
}

namespace {

// At each Shape's geode: its face set, and what that holds in the parsed world.
struct FaceSetsSeen {
  // One line per geode in the order of the walk, written at the moment of the event, since the
  // arrays may be gone later.
  std::vector<std::string> states;
  // Borrowed pointers into the parsed world, usable only while the importer that holds it is
  // alive. A node reached by several paths appears once for each.
  std::vector<const vrml97::Node*> sets;
};

// Called by the importer with the parsed node behind the new host node; for a geode that is the
// Shape. The data pointer is the FaceSetsSeen given to setCallback. It returns true for events it
// ignores as well as for those it records.
bool record_face_set_at_geode(sglNode*, void* vrml, std::string& event, void* data) {
  if (event != "onCreate:sglGeode") return true;
  auto& seen = *static_cast<FaceSetsSeen*>(data);
  // Used below without a null check, so every Shape in the world under test needs an
  // IndexedFaceSet.
  const auto* set = static_cast<const vrml97::Node*>(vrml)->firstChildOfType("IndexedFaceSet");
  seen.sets.push_back(set);
  // Gives 0 both for a missing node and for an array already emptied. It counts floats, so the
  // three points of a triangle read as 9.
  auto size_of = [&](const char* child, const char* field) -> size_t {
    const vrml97::Node* n = set->firstChildOfType(child);
    return n ? n->getFloats(field).size() : 0;
  };
  // The last entry is a plain field, not an array. The first face set says FALSE there, and
  // reading 0 after its arrays are gone shows that its other fields were left alone, as the
  // default would read 1.
  seen.states.push_back("index " + std::to_string(set->getInt32s("coordIndex").size()) +
                        " points " + std::to_string(size_of("Coordinate", "point")) + " normals " +
                        std::to_string(size_of("Normal", "vector")) + " colors " +
                        std::to_string(size_of("Color", "color")) + " per-vertex " +
                        std::to_string(set->getBool("normalPerVertex")));
  return true;
}

}  // namespace

TEST(FaceSetTranslation, ArraysReachedOnceAreFreedSharedOnesKept) {
  const std::string dir = testing::TempDir() + "pel_release_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable string.
  std::string folder = dir;
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string triangle =
      "coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2]";
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the importer opens it.
  std::ofstream(folder + "/part.wrl")
      << "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { " << triangle << " } }\n";
  // Builds each kind of sharing beside a face set that is reached once: a whole set used twice, a
  // coordinate node used by two sets, a parent used twice and a file inlined twice. The part's url
  // is relative, so both files go in one folder.
  std::ofstream(folder + "/world.wrl")
      << "#VRML V2.0 utf8\n"
         "Shape { geometry IndexedFaceSet { "
      << triangle
      << " normal Normal { vector [0 0 1] } "
         "normalPerVertex FALSE color Color { color [1 0 0] } colorPerVertex FALSE } }\n"
         "Shape { geometry DEF SharedSet IndexedFaceSet { coord DEF SharedCoord Coordinate {"
         " point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2] } }\n"
         "Shape { geometry USE SharedSet }\n"
         "Shape { geometry IndexedFaceSet { coord USE SharedCoord coordIndex [2 1 0] } }\n"
         "DEF Twice Transform { children Shape { geometry IndexedFaceSet { "
      << triangle
      << " } } }\n"
         "Transform { children USE Twice }\n"
         "Inline { url \"part.wrl\" } Inline { url \"part.wrl\" }\n";
  // The importer writes into this during the load, so it has to outlive loadFile.
  FaceSetsSeen seen;
  sglModelLoader::setCallback("wrl", record_face_set_at_geode, &seen);
  sglLoadFile_wrl importer;  // takes the callback
  // The callback is a global setting. Clearing it once the importer has taken it keeps importers
  // created by other tests from writing into a dead local.
  sglModelLoader::setCallback("wrl", nullptr, nullptr);
  LogCapture capture;
  std::unique_ptr<CPelDBRoot> root(importer.loadFile(folder + "/world.wrl", 0));
  ASSERT_NE(root, nullptr);

  // Every triangle set the host got is whole: one triangle, three points.
  std::vector<const sglIndexedTriangleSet*> sets;
  collect_sets(root->GetSglRoot(), sets);
  // Three shapes hold the first set and SharedSet twice, one holds its own set over SharedCoord,
  // two come from Twice and two from the inlined file.
  ASSERT_EQ(sets.size(), 8u);
  for (const sglIndexedTriangleSet* set : sets) {
    EXPECT_EQ(set->getNumPrims(), 1u);
    // Freeing parsed arrays must not reach into what the host holds, least of all for later uses
    // of a shared node, which would come out empty if the first use had let go of the arrays.
    EXPECT_EQ(set->getCoordAttribute().data->getNumElements(), 3u);
    EXPECT_EQ(values_of(set->getCoordIndexEntry().data)->size(), 3u);
  }
  // The first set's points and normal are the parsed arrays themselves, handed over.
  EXPECT_EQ(static_cast<const sglVec3<float>*>(sets[0]->getCoordAttribute().data->getData())[2],
            (sglVec3<float>{1, 1, 0}));
  ASSERT_EQ(sets[0]->getNormalAttribute().data->getNumElements(), 1u);
  EXPECT_EQ(static_cast<const sglVec3<float>*>(sets[0]->getNormalAttribute().data->getData())[0],
            (sglVec3<float>{0, 0, 1}));
  EXPECT_EQ(sets[0]->getColorAttribute().data->getNumElements(), 1u);
  // The fourth shape shares its points but has its own index, listed backwards, so this tells its
  // set from the other seven.
  EXPECT_EQ(values_of(sets[3]->getCoordIndexEntry().data), (std::vector<unsigned int>{2, 1, 0}));

  // What each face set still held in the parsed world when its Shape's geode was announced:
  // arrays reached once were handed over or freed, shared ones kept; the rest stays.
  const std::vector<std::string> expected_at_geode{
      "index 0 points 0 normals 0 colors 0 per-vertex 0",  // reached once
      "index 3 points 9 normals 0 colors 0 per-vertex 1",  // SharedSet
      "index 3 points 9 normals 0 colors 0 per-vertex 1",  // USE SharedSet
      "index 0 points 9 normals 0 colors 0 per-vertex 1",  // its own index, SharedCoord
      "index 3 points 9 normals 0 colors 0 per-vertex 1",  // under Twice, walked twice
      "index 3 points 9 normals 0 colors 0 per-vertex 1",
      "index 3 points 9 normals 0 colors 0 per-vertex 1",  // one file inlined twice
      "index 3 points 9 normals 0 colors 0 per-vertex 1"};
  // Sharing is judged node by node. The fourth face set is reached once and gives up its index,
  // while the points it borrows, SharedCoord, keep all 9 floats.
  EXPECT_EQ(seen.states, expected_at_geode);
  ASSERT_EQ(seen.sets.size(), 8u);

  // Once the walk is done, a top-level node reached once is freed whole; shared nodes stay.
  const auto roots = Access::scene(importer)->rootNodes();
  // Top-level nodes count in file order: four Shapes, Twice, the Transform that uses it, then the
  // two Inlines. The importer still holds the parsed world here, so it must not have been
  // destroyed.
  EXPECT_TRUE(roots[0]->children().empty());
  // The node itself can still be asked, but has let go of its children.
  EXPECT_TRUE(seen.sets[0]->children().empty());
  // This Shape is freed although its coordinate node is shared. SharedCoord lives on under
  // SharedSet, which the loop below confirms for entries 1 and 2.
  EXPECT_TRUE(roots[3]->children().empty());
  EXPECT_TRUE(seen.sets[3]->children().empty());
  EXPECT_TRUE(roots[6]->children().empty());  // an Inline reached once lets go of its world
  // All entries but 0 and 3, the two face sets that a single path reaches. Those kept must still
  // be complete after the walk, not just when their geode was announced.
  for (const size_t kept : {1, 2, 4, 5, 6, 7}) {
    EXPECT_EQ(seen.sets[kept]->getInt32s("coordIndex").size(), 3u) << kept;
    // An ASSERT, because the next line follows this pointer.
    ASSERT_NE(seen.sets[kept]->firstChildOfType("Coordinate"), nullptr) << kept;
    EXPECT_EQ(seen.sets[kept]->firstChildOfType("Coordinate")->getFloats("point").size(), 9u)
        << kept;
  }
  std::filesystem::remove_all(folder);
}

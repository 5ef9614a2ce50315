// The frame around every Shape: which geode receives its drawables, how it is named, when
// it is attached, and what a refused creation event leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "vrml97/vrml97.h"

namespace {

// A single triangle. The strings and the table below are built in the order they stand, so this
// one has to come before kShape, and both before kFrameCases.
const std::string kFaces =
    "IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2] }";
const std::string kShape = "Shape { geometry " + kFaces + " }";

// The outline writes T for a transform, E for a geode, G for a group and BB for a billboard. A
// name follows a colon, the number of drawables stands in braces and children stand in brackets:
// "T:P[E:P{1}]" is a transform P holding a geode P with one drawable. Messages are expected in the
// order they were logged.
struct FrameCase {
  const char* name;
  std::string world;
  std::string outline;
  std::vector<std::string> messages;
};

// clang-format off
const FrameCase kFrameCases[] = {
    {"shapes_under_one_transform_share_its_geode",
     "Transform { children [ " + kShape + " " + kShape + " ] }", "T[E{2}]", {}},
    {"first_top_level_shape_makes_the_geode_the_next_reuse", kShape + " " + kShape, "E{2}",
     {}},
    {"shapes_after_a_top_level_transform_get_geodes_of_their_own",
     "Transform {} " + kShape + " " + kShape, "T[E{0}] E{1} E{1}", {}},
    {"shape_under_billboard_reuses_its_first_geode",
     "Billboard { children [ " + kShape + " " + kShape + " ] }", "BB[E{2}]", {}},
    {"shapes_under_lod_each_get_a_geode", "LOD { level [ " + kShape + " " + kShape + " ] }",
     "LOD[E{1} E{1}]", {}},
    {"shapes_under_switch_each_get_a_geode", "Switch { choice [ " + kShape + " " + kShape + " ] }",
     "Switch[E{1} E{1}]", {}},
    {"empty_coord_index_still_attaches_a_new_geode",
     "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0] } } }", "E{0}", {}},
    {"text_under_lod_makes_an_empty_geode_silently",
     "LOD { level Shape { geometry Text { string \"hi\" } } }", "LOD[E{0}]", {}},
    {"shape_without_geometry_makes_nothing",
     "Shape { appearance Appearance {} } Group {}", "G[E{0}]", {}},
    {"missing_coordinate_makes_nothing",
     "Shape { geometry IndexedFaceSet { coordIndex [0 1 2] } } Group {}", "G[E{0}]",
     {"No Coordinate Nodes in IndexedFaceSet\n", "\tat world.wrl, line 2\n"}},
    {"unsupported_geometry_is_reported",
     "LOD { level [ Shape { geometry IndexedLineSet {} } Shape { geometry PointSet {} } ] }",
     "LOD[E{0} E{0}]",
     {"IndexedLineSetNodes not yet supported.\n", "\tat world.wrl, line 2\n",
      "PointSetNodes not yet supported.\n", "\tat world.wrl, line 2\n"}},
    {"grids_and_extrusions_make_a_drawable_each",
     "LOD { level [ Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [0 0 0 0] } } "
     "Shape { geometry Extrusion {} } ] }",
     "LOD[E{1} E{1}]", {}},
    {"grid_without_a_surface_leaves_an_empty_geode",
     "DEF P Transform { children Shape { geometry DEF G ElevationGrid {} } }", "T:P[E:G{0}]",
     {"sglLoadFile_wrl: Warning: world.wrl, line 2: ElevationGrid G: xDimension 0 and zDimension 0 "
      "make no surface (each must be 2 or more)\n"}},
    // Naming: the Shape's DEF name, the geometry's winning over it, else the parent's name.
    {"geode_named_after_the_shape", "DEF S " + kShape, "E:S{1}", {}},
    {"geode_named_after_the_face_set", "DEF S Shape { geometry DEF F " + kFaces + " }", "E:F{1}",
     {}},
    {"geode_named_after_the_grid",
     "DEF S Shape { geometry DEF G ElevationGrid { xDimension 2 zDimension 2 height [0 0 0 0] } }",
     "E:G{1}", {}},
    {"geode_named_after_the_extrusion", "DEF S Shape { geometry DEF X Extrusion {} }", "E:X{1}", {}},
    {"unnamed_geode_takes_the_parent_name", "DEF P Transform { children " + kShape + " }",
     "T:P[E:P{1}]", {}},
    {"shared_geode_takes_each_shapes_name",
     "Group { children [ DEF A " + kShape + " DEF B " + kShape + " ] }", "G[E:B{2}]", {}},
    {"unsupported_geometry_leaves_the_name_alone",
     "DEF P Transform { children DEF S Shape { geometry PointSet {} } }", "T:P[E:P{0}]",
     {"PointSetNodes not yet supported.\n", "\tat world.wrl, line 2\n"}},
};
// clang-format on

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// The instantiated cases run as Worlds/ShapeFrame, a suite apart from the plain ShapeFrame tests
// below, so both can use the name although their fixtures differ.
class ShapeFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ShapeFrame, ChoosesNamesAndAttachesTheGeode) {
  const FrameCase& c = GetParam();
  const std::string path = write_world("#VRML V2.0 utf8\n" + c.world + "\n");
  const Imported result = import_file(path);
  ASSERT_NE(result.top(), nullptr);
  std::string children;
  // Only the children are outlined, since the axis-turning top node is the same for every case.
  // Several top-level nodes are joined by spaces, as in "T[E{0}] E{1} E{1}".
  for (unsigned int i = 0; i < result.top()->getNumChildren(); ++i)
    children += (i ? " " : "") + outline(result.top()->getChild(i));
  EXPECT_EQ(children, c.outline);
  // Messages name the world by the path it was written to: here by its name alone.
  std::vector<std::string> messages = messages_without_report(result.log);
  // Keeps the trailing slash, so that "/a/b/world.wrl" in a message is cut down to "world.wrl".
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  for (std::string& m : messages)
    for (std::size_t at; (at = m.find(folder)) != std::string::npos;) m.erase(at, folder.size());
  EXPECT_EQ(messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Worlds, ShapeFrame, testing::ValuesIn(kFrameCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Levels of detail and choices made of Shapes stay apart: each has a geode of its own, at the
// position the level or choice has in the file.
TEST(ShapeFrame, LevelsAndChoicesKeepTheirOwnGeodes) {
  const Imported result = import_file(kFixtures + "/shapes_under_lod_and_switch.wrl");
  EXPECT_EQ(outline(result.scene()), "T[LOD[E:Near{1} E:Far{1}] Switch[E:First{1} E{0}]]");
  const auto* choice = dynamic_cast<const sglSwitch*>(result.top()->getChild(1));
  ASSERT_NE(choice, nullptr);
  // The outline shows the choices but not which one is selected, so that is checked here.
  EXPECT_EQ(choice->getSelectedChild(), 1);
}

// Handed to the callback as an untyped pointer: shape is the DEF name to refuse, and geode_events
// counts the calls made for geodes. It must outlive the import that uses it.
struct Refuser {
  std::string shape;
  int geode_events = 0;
};

// Returning false refuses the creation. For a geode event the VRML node is the Shape being read,
// so its DEF name picks the one to refuse; all other events are accepted.
bool refuse_one_shape(sglNode*, void* vrml, std::string& event, void* data) {
  auto* refuser = static_cast<Refuser*>(data);
  if (event != "onCreate:sglGeode") return true;
  // Counted before the decision, so the refused Shape is included.
  ++refuser->geode_events;
  return static_cast<const vrml97::Node*>(vrml)->defName() != refuser->shape;
}

class RefusedShape : public HostSettings {};

// The geode belongs to the Transform and keeps the first Shape's drawable; the refused Shape's
// drawable and statelets are taken out again and released (the sanitizer run sees any leak).
TEST_F(RefusedShape, SharedGeodeLosesOnlyTheRefusedShapesDrawables) {
  Refuser refuser{"Refused"};
  // The loader is given a pointer to a local object, so the callback must not be called once this
  // test has returned.
  sglModelLoader::setCallback("wrl", refuse_one_shape, &refuser);
  const Imported result = import_file(kFixtures + "/refused_shape_in_shared_geode.wrl");
  // The event comes once for each Shape, although both share a single geode.
  EXPECT_EQ(refuser.geode_events, 2);
  // The geode still carries the refused Shape's name: the refusal takes back the drawables, not
  // the naming.
  EXPECT_EQ(outline(result.scene()), "T:Holder[T:Holder[E:Refused{1}]]");
  const auto* transform = dynamic_cast<const sglGroup*>(result.top()->getChild(0));
  const auto* geode = dynamic_cast<const sglGeode*>(transform->getChild(0));
  ASSERT_NE(geode, nullptr);
  const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(0));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->getNumPrims(), 1u);  // the kept Shape's single triangle
}

TEST_F(RefusedShape, RefusedFirstShapeLeavesTheGeodeEmptyButInPlace) {
  // Now the first Shape is refused. Its geode stays attached, and the second Shape puts its
  // drawable there.
  Refuser refuser{"Kept"};
  sglModelLoader::setCallback("wrl", refuse_one_shape, &refuser);
  const Imported result = import_file(kFixtures + "/refused_shape_in_shared_geode.wrl");
  // The same outline as in the test before, so only the primitive count below tells which Shape's
  // drawable remained.
  EXPECT_EQ(outline(result.scene()), "T:Holder[T:Holder[E:Refused{1}]]");
  const auto* geode = dynamic_cast<const sglGeode*>(
      dynamic_cast<const sglGroup*>(result.top()->getChild(0))->getChild(0));
  ASSERT_NE(geode, nullptr);
  // The Shape named Refused has two triangles and the one named Kept has one.
  EXPECT_EQ(dynamic_cast<const sglGeoSet*>(geode->getGeometry(0))->getNumPrims(), 2u);
}

// Out-of-range indices never reach the host: every index handed over lies inside its array.
TEST(ShapeFrame, IndicesOutsideTheirArraysNeverReachTheHost) {
  const Imported result = import_file(kFixtures + "/indices_out_of_range.wrl");
  ASSERT_NE(result.top(), nullptr);
  const auto* geode = dynamic_cast<const sglGeode*>(result.top()->getChild(0));
  ASSERT_NE(geode, nullptr);
  ASSERT_EQ(geode->getNumGeometries(), 2u);
  for (unsigned int g = 0; g < geode->getNumGeometries(); ++g) {
    const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(g));
    ASSERT_NE(set, nullptr);
    // A set without an index list passes, but a list without its array fails. The fatal check
    // leaves only this lambda, so the remaining lists and sets are still examined.
    const auto check = [&](const sglDataPtr* list, const sglDataPtr* array) {
      if (!list) return;
      ASSERT_NE(array, nullptr);
      // Indices are read as unsigned, so a negative one would appear as a huge number and fail the
      // comparison below.
      const auto* values = static_cast<const unsigned int*>(list->getData());
      for (unsigned int i = 0; i < list->getNumElements(); ++i)
        EXPECT_LT(values[i], array->getNumElements()) << "set " << g << " entry " << i;
    };
    check(set->getCoordIndexList(), set->getCoordList());
    check(set->getNormalIndexList(), set->getNormalList());
    check(set->getColorIndexList(), set->getColorList());
  }
  // Bad coordinate indices cost only the faces that use them, while a bad colour index or too few
  // normals cost the set its whole array. Two faces remain, without colours or normals.
  const auto* first = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(0));
  EXPECT_EQ(first->getNumPrims(), 2u);
  EXPECT_EQ(first->getColorList(), nullptr);
  EXPECT_EQ(first->getNormalList(), nullptr);
  // The messages are compared with the full path of the file here, unlike in the table of worlds
  // above.
  const std::string where = "sglLoadFile_wrl: Warning: " + result.file + ", line ";
  const std::vector<std::string> expected{
      where + "4: IndexedFaceSet: fewer normals than faces, normals ignored\n",
      where + "4: IndexedFaceSet: color index out of range, colors ignored\n",
      where + "4: IndexedFaceSet: 2 faces with a coordinate index out of range dropped\n",
      where + "13: IndexedFaceSet Second: colorIndex shorter than coordIndex, colors ignored\n"};
  EXPECT_EQ(messages_without_report(result.log), expected);
  // This total comes from the import's own report and covers both sets, so it checks the dropped
  // faces a second way.
  EXPECT_EQ(report_value(result.log, "   Num S.Tris     : "), 6);
}

}  // namespace

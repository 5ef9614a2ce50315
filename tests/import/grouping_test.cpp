// The walk over grouping nodes: structure, names, matrices, ranges, choices, billboards, and
// the host callback's events and vetoes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "import_support.h"
#include "vrml97/vrml97.h"

namespace {

// One Shape with a single face, closed by -1. It begins at the Shape keyword, so a test can put
// "DEF S " in front to name it. It parses to three nodes (Shape, IndexedFaceSet, Coordinate), and
// the node counts in the last test depend on that.
const std::string kTriangle =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
    "coordIndex [0 1 2 -1] } }";

// One world and the host tree it must give. In an outline the letters are the host node's kind,
// the text after a colon its name, braces the number of shapes in a geode, and brackets its
// children in order. "T:A[T:A[E{0}]]" is the top transform over one Transform that holds an empty
// geode, with A as the name of both transforms.
struct SceneCase {
  const char* name;
  std::string world;
  std::string outline;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name
// instead of a dump of the struct.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SceneCase kSceneCases[] = {
    {"empty_group_holds_its_geode", "Group {}", "T[G[E{0}]]"},
    {"named_group_names_its_geode", "DEF G Group {}", "T[G:G[E:G{0}]]"},
    {"transform_holds_an_unnamed_geode", "DEF A Transform {}", "T:A[T:A[E{0}]]"},
    {"unnamed_transform_takes_the_parent_name", "DEF Car Transform { children Transform {} }",
     "T:Car[T:Car[E{0} T:Car[E{0}]]]"},
    {"group_ends_named_after_last_named_transform",
     "DEF G Group { children [ DEF A Transform {} DEF B Transform {} ] }",
     "T[G:B[E:G{0} T:A[E{0}] T:B[E{0}]]]"},
    {"top_ends_named_after_last_named_top_transform", "DEF A Transform {} DEF B Transform {}",
     "T:B[T:A[E{0}] T:B[E{0}]]"},
    {"transform_restores_its_name_after_children",
     "DEF Outer Transform { children DEF Inner Transform {} }",
     "T:Outer[T:Outer[E{0} T:Inner[E{0}]]]"},
    {"unnamed_transform_takes_the_name_its_parent_has_at_the_end",
     "Transform { children DEF In Transform {} }", "T[T[E{0} T:In[E{0}]]]"},
    {"unnamed_transform_in_named_group", "DEF G Group { children Transform {} }",
     "T[G:G[E:G{0} T:G[E{0}]]]"},
    {"named_lod_keeps_its_name", "DEF L LOD { level [ DEF A Transform {} ] }",
     "T[LOD:L[T:A[E{0}]]]"},
    {"unnamed_lod_named_after_its_transform", "LOD { level [ DEF A Transform {} ] }",
     "T[LOD:A[T:A[E{0}]]]"},
    {"switch_and_billboard_get_no_geode",
     "Switch { choice [ Group {} ] } DEF B Billboard { children [ Group {} ] }",
     "T[Switch[G[E{0}]] BB:B[G[E{0}]]]"},
    {"wrappers_leave_no_host_node",
     "Anchor { children [ Collision { children [ Group {} ] } Group {} ] }",
     "T[G[E{0}] G[E{0}]]"},
    {"transparent_nodes_hand_children_to_the_parent",
     "Group { children [ WorldInfo {} Anchor { children Transform {} } DirectionalLight {} ] }",
     "T[G[E{0} T[E{0}]]]"},
    {"proto_instance_is_its_body",
     "PROTO Holder [ exposedField MFNode kids [] ] { Group { children IS kids } }\n"
     "Holder { kids [ DEF K Transform {} ] }",
     "T[G:K[E{0} T:K[E{0}]]]"},
    {"use_translates_the_shared_node_again", "DEF A Transform {} USE A",
     "T:A[T:A[E{0}] T:A[E{0}]]"},
    {"shapes_fill_the_group_geode",
     "Group { children [ " + kTriangle + " " + kTriangle + " ] }", "T[G[E{2}]]"},
};
// clang-format on

class GroupingScene : public testing::TestWithParam<SceneCase> {};

TEST_P(GroupingScene, BuildsTheHostHierarchy) {
  const SceneCase& c = GetParam();
  const Imported result = import_world(c.world);
  EXPECT_EQ(outline(result.scene()), c.outline);
  // The worlds in the table must also import without a warning, so a case that should warn needs a
  // test of its own.
  EXPECT_EQ(messages_without_report(result.log), std::vector<std::string>{});
}

// GoogleTest builds test names from these strings, so each case name must be unique within the
// table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Worlds, GroupingScene, testing::ValuesIn(kSceneCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Grouping, InlinedWorldTakesTheInlinesPlace) {
  const Imported result = import_file(kFixtures + "/inline_outer.wrl");
  // Inner and the unnamed group are direct children of Outer, with no host node for the Inline
  // between them. The shape still counts as one in its geode although the warning reports a
  // dropped face.
  EXPECT_EQ(outline(result.scene()), "T:Outer[T:Outer[E{0} T:Inner[E:Inner{1}] G[E{0}]]]");
  // A warning about the inlined world names the inlined file.
  const std::vector<std::string> expected{"sglLoadFile_wrl: Warning: " + kFixtures +
                                          "/inline_inner.wrl, line 5: IndexedFaceSet: "
                                          "1 face with a coordinate index out of range dropped\n"};
  EXPECT_EQ(messages_without_report(result.log), expected);
}

TEST(Grouping, TopNodeTurnsVrmlAxesIntoHostAxes) {
  const Imported result = import_world("Group {}");
  const auto* top = dynamic_cast<const sglTransform<float>*>(result.scene());
  ASSERT_NE(top, nullptr);
  // The cosine of the double nearest to pi/2 is about 6e-17, not zero. The elements are compared
  // exactly below, so the expected value comes from the same calculation rather than a literal 0.
  const float c = static_cast<float>(std::cos(std::numbers::pi / 2.0));
  // Listed row by row with row vectors: row 1 is the image of y, about (0, 0, 1), and row 2 the
  // image of z, about (0, -1, 0).
  const float expected[16] = {1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(top->getMatrix()[i], expected[i]) << "element " << i;
  const sglVec3<float> up = top->getMatrix().xformPt({0, 1, 0});
  EXPECT_EQ(up.z, 1.0f);  // VRML97's up is the host's +z
}

TEST(Grouping, TransformGetsItsLocalMatrix) {
  const Imported result = import_world(
      "Transform { translation 1 2 3 scale 2 2 2 children Transform { rotation 0 0 1 1.5707963 } "
      "}");
  const auto* outer = dynamic_cast<const sglTransform<float>*>(result.top()->getChild(0));
  ASSERT_NE(outer, nullptr);
  // The scale is on the diagonal and the translation in the last row. The translation stays 1 2 3
  // rather than 2 4 6, because points are scaled first and moved afterwards.
  const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outer->getMatrix()[i], expected[i]) << "element " << i;
  // Child 0 is the transform's own geode, which is there even when empty, so the nested Transform
  // is child 1.
  const auto* inner = dynamic_cast<const sglTransform<float>*>(outer->getChild(1));
  ASSERT_NE(inner, nullptr);
  // A quarter turn about z takes the x axis to y (row vectors: row 0 is the image of x).
  const sglVec3<float> x_image = inner->getMatrix().getRow(0);
  // The angle in the world is a rounded pi/2, so this matrix is compared with a tolerance, unlike
  // the exact one above.
  EXPECT_NEAR(x_image.x, 0.0f, 1e-6);
  EXPECT_NEAR(x_image.y, 1.0f, 1e-6);
}

TEST(Grouping, LodRangesRunFromZeroToFarAway) {
  const Imported result =
      import_world("LOD { range [10, 50] level [ Group {} Group {} Group {} ] }");
  const auto* lod = dynamic_cast<const sglLOD*>(result.top()->getChild(0));
  ASSERT_NE(lod, nullptr);
  // The two ranges in the world are enclosed by 0 and 1.0e7, so 10 and 50 become four limits,
  // which bound three intervals for the three levels.
  ASSERT_EQ(lod->getNumRanges(), 4u);
  EXPECT_EQ(lod->getRange(0), 0.0f);
  EXPECT_EQ(lod->getRange(1), 10.0f);
  EXPECT_EQ(lod->getRange(2), 50.0f);
  EXPECT_EQ(lod->getRange(3), 1.0e7f);
  EXPECT_EQ(lod->getNumChildren(), 3u);

  // The count of ranges is not matched with the count of levels.
  const Imported bare = import_world("LOD { level [ Group {} Group {} ] }");
  const auto* bare_lod = dynamic_cast<const sglLOD*>(bare.top()->getChild(0));
  ASSERT_NE(bare_lod, nullptr);
  // With no ranges given only the two outer limits remain: one interval, although there are two
  // levels.
  ASSERT_EQ(bare_lod->getNumRanges(), 2u);
  EXPECT_EQ(bare_lod->getRange(1), 1.0e7f);
}

TEST(Grouping, SwitchChoiceMinusOneBecomesNone) {
  struct Case {
    const char* world;
    // Only -1 is translated, to -2. Other values pass through unchecked, so 5 stays 5 with just
    // two choices.
    int selected;
  };
  // clang-format off
  const Case cases[] = {
      {"Switch { whichChoice -1 choice [ Group {} ] }", -2},
      {"Switch { choice [ Group {} ] }", -2},  // the default is -1
      {"Switch { whichChoice 5 choice [ Group {} Group {} ] }", 5},
      {"Switch { whichChoice 1 choice [ Group {} Group {} ] }", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Imported result = import_world(c.world);
    const auto* s = dynamic_cast<const sglSwitch*>(result.top()->getChild(0));
    ASSERT_NE(s, nullptr) << c.world;
    EXPECT_EQ(s->getSelectedChild(), c.selected) << c.world;
  }
}

// Each choice and level is one host child: an Inline of two roots is wrapped in a group, a
// choice that gives nothing becomes an empty group; elsewhere the Inline stays transparent.
TEST(Grouping, EveryChoiceAndLevelIsOneHostChild) {
  const Imported result = import_file(kFixtures + "/choices/choices.wrl");
  // G[] is the group made for a choice or level that gives nothing. It has no geode, unlike
  // G[E{0}], the form an empty Group node takes.
  EXPECT_EQ(outline(result.scene()),
            "T[Switch[T[E{1}] G[E{1} E{1}] G[] G[E{0}]] LOD[G[E{1} E{1}] T[E{1}] G[]] "
            "G[E{2}]]");
  const auto* choice = dynamic_cast<const sglSwitch*>(result.top()->getChild(0));
  ASSERT_NE(choice, nullptr);
  // Index 1 is the group that wraps two roots. If those roots were added one by one, the choices
  // after them would move up and the index would no longer match.
  EXPECT_EQ(choice->getSelectedChild(), 1);
  EXPECT_EQ(messages_without_report(result.log), std::vector<std::string>{});
}

TEST(Grouping, BillboardTakesItsAxisAndTheAxialMode) {
  const Imported result = import_world(
      "Billboard { axisOfRotation 0 0 0 children Group {} } Billboard { children Group {} }");
  const auto* zero = dynamic_cast<const sglBillboard*>(result.top()->getChild(0));
  const auto* standard = dynamic_cast<const sglBillboard*>(result.top()->getChild(1));
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(standard, nullptr);
  // A zero axis is handed on as it is, not replaced by the default 0 1 0, and it does not change
  // the mode either.
  EXPECT_EQ(zero->getAxis(), (sglVec3<double>{0, 0, 0}));
  EXPECT_EQ(standard->getAxis(), (sglVec3<double>{0, 1, 0}));
  EXPECT_EQ(zero->getMode(), 2);
  EXPECT_EQ(standard->getMode(), 2);
}

// The host callback: every event, in order, with its host node and VRML97 node; vetoes.
struct Event {
  // "onParse:" is followed by the VRML97 type, "onCreate:" by the host class, so a Shape gives
  // onParse:Shape and then onCreate:sglGeode.
  std::string name;
  std::string host_kind;  // outline kind of the host node, "-" for none
  std::string vrml_type;
  // Empty for a node without a DEF name.
  std::string vrml_def;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.name << "/" << e.host_kind << "/" << e.vrml_type << "/" << e.vrml_def;
}

// Shared between a test and the callback through the data pointer. With veto_event left empty
// nothing is refused, since no event has an empty name.
struct Recorder {
  std::vector<Event> events;
  std::string veto_event;  // refused when both match
  std::string veto_def;
};

bool record(sglNode* host, void* vrml, std::string& event, void* data) {
  auto* recorder = static_cast<Recorder*>(data);
  const auto* node = static_cast<const vrml97::Node*>(vrml);
  std::string kind = "-";
  // onParse comes before a host node exists, so host is null there and the kind stays "-".
  if (host) {
    kind = outline(host);
    // Cuts the outline at its first name, count or child list: "LOD:L[Switch[...]]" becomes "LOD".
    kind = kind.substr(0, kind.find_first_of(":{["));
  }
  recorder->events.push_back({event, kind, node->typeName(), node->defName()});
  // Must be worked out before the next line overwrites event.
  const bool refuse = event == recorder->veto_event && node->defName() == recorder->veto_def;
  event = "changed by the callback";  // must have no effect
  return !refuse;
}

class GroupingEvents : public HostSettings {
 protected:
  // Registers the recorder and then imports, so veto fields must be set before this is called.
  Imported run(const std::string& world) {
    sglModelLoader::setCallback("wrl", record, &recorder);
    return import_world(world);
  }
  Recorder recorder;
};

// onParse comes on the way down and onCreate on the way up, after the children, so T is parsed
// first and created after L. The geode is announced for the Shape that first needs it. The empty
// geode of the last Group gets no event, and the Viewpoint is asked about but creates nothing.
TEST_F(GroupingEvents, EveryNodeIsAskedAndEveryHostNodeAnnounced) {
  const Imported result =
      run("DEF T Transform { children [ DEF S " + kTriangle +
          " DEF L LOD { level Switch { choice Billboard { } } } ] }\nViewpoint {}\nGroup {}");
  // clang-format off
  const std::vector<Event> expected{
      {"onParse:Transform", "-", "Transform", "T"},
      {"onParse:Shape", "-", "Shape", "S"},
      {"onCreate:sglGeode", "E", "Shape", "S"},
      {"onParse:LOD", "-", "LOD", "L"},
      {"onParse:Switch", "-", "Switch", ""},
      {"onParse:Billboard", "-", "Billboard", ""},
      {"onCreate:sglBillboard", "BB", "Billboard", ""},
      {"onCreate:sglSwitch", "Switch", "Switch", ""},
      {"onCreate:sglLOD", "LOD", "LOD", "L"},
      {"onCreate:sglTransform", "T", "Transform", "T"},
      {"onParse:Viewpoint", "-", "Viewpoint", ""},
      {"onParse:Group", "-", "Group", ""},
      {"onCreate:sglGroup", "G", "Group", ""},
  };
  // clang-format on
  EXPECT_EQ(recorder.events, expected);
  // The geode takes the name S from its Shape, not T from the transform that holds it.
  EXPECT_EQ(outline(result.scene()), "T:T[T:T[E:S{1} LOD:L[Switch[BB[]]]] G[E{0}]]");
}

// A world in which one event is refused for one DEF name, with the tree that must remain. Several
// worlds add a plain Group to show that the walk goes on after the refusal.
struct VetoCase {
  const char* name;
  std::string veto_event;
  std::string veto_def;
  std::string world;
  std::string outline;
};

void PrintTo(const VetoCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const VetoCase kVetoCases[] = {
    {"parse_veto_skips_a_subtree_and_leaves_names", "onParse:Transform", "X",
     "DEF P Transform { children [ DEF X Transform { children Group {} } ] }",
     "T:P[T:P[E{0}]]"},
    {"group_veto_drops_what_was_built_under_it", "onCreate:sglGroup", "G",
     "DEF G Group { children [ " + kTriangle + " Transform {} ] } Group {}", "T[G[E{0}]]"},
    {"transform_veto_keeps_the_name_given_to_the_parent", "onCreate:sglTransform", "X",
     "Group { children DEF X Transform {} }", "T[G:X[E{0}]]"},
    {"lod_veto", "onCreate:sglLOD", "L", "DEF L LOD { level Group {} } Group {}", "T[G[E{0}]]"},
    {"switch_veto", "onCreate:sglSwitch", "S", "DEF S Switch { choice Group {} } Group {}",
     "T[G[E{0}]]"},
    {"billboard_veto", "onCreate:sglBillboard", "B", "DEF B Billboard {} Group {}", "T[G[E{0}]]"},
    {"new_geode_veto_attaches_nothing", "onCreate:sglGeode", "S",
     "DEF S " + kTriangle + " Group {}", "T[G[E{0}]]"},
    {"shape_parse_veto", "onParse:Shape", "S",
     "Transform { children [ DEF S " + kTriangle + " " + kTriangle + " ] }", "T[T[E{1}]]"},
};
// clang-format on

class GroupingVetoes : public GroupingEvents, public testing::WithParamInterface<VetoCase> {};

// The moment of the veto decides what is left. Refusing X at onParse skips its subtree before its
// name is passed up, so the parent stays P. Refusing X at onCreate comes after that, so the group
// is still called X although the transform is gone.
TEST_P(GroupingVetoes, RefusedNodesLeaveNothingBehind) {
  const VetoCase& c = GetParam();
  recorder.veto_event = c.veto_event;
  recorder.veto_def = c.veto_def;
  const Imported result = run(c.world);
  EXPECT_EQ(outline(result.scene()), c.outline);
}

INSTANTIATE_TEST_SUITE_P(Events, GroupingVetoes, testing::ValuesIn(kVetoCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GroupingEvents, WithoutCallbackEverythingIsAccepted) {
  // Calls import_world directly instead of run, so the recorder is never registered and its list
  // must stay empty.
  const Imported result = import_world("DEF T Transform { children [ " + kTriangle + " ] }");
  EXPECT_EQ(outline(result.scene()), "T:T[T:T[E:T{1}]]");
  EXPECT_TRUE(recorder.events.empty());
}

// The parsed world is freed root by root during the walk: the node a callback is handed keeps
// its whole subtree until its top-level node is done, and a later root may USE what an earlier
// one holds.
size_t nodes_from(const vrml97::Node* node) {
  size_t nodes = 1;
  for (const vrml97::Node* child : node->children()) nodes += nodes_from(child);
  return nodes;
}

bool record_nodes_from(sglNode*, void* vrml, std::string& event, void* data) {
  // Only these two events are noted. The callback accepts everything, so the walk itself is not
  // changed.
  if (event == "onCreate:sglTransform" || event == "onCreate:sglGeode")
    static_cast<std::vector<std::string>*>(data)->push_back(
        event + " " + std::to_string(nodes_from(static_cast<const vrml97::Node*>(vrml))));
  return true;
}

TEST_F(HostSettings, EachTopNodeIsWholeUntilItsWalkEnds) {
  std::vector<std::string> seen;
  sglModelLoader::setCallback("wrl", record_nodes_from, &seen);
  const Imported result = import_world("Transform { children [ Transform { children DEF S " +
                                       kTriangle + " } " + kTriangle +
                                       " ] }\n"
                                       "Transform { children USE S }");
  // The outer Transform still counts 8 when it is created: itself, 4 for the inner Transform with
  // S, and 3 for the second triangle. Nothing below it has been freed by then. The 3 and 4 at the
  // end show that S is still whole when the second root uses it.
  const std::vector<std::string> expected{"onCreate:sglGeode 3", "onCreate:sglTransform 4",
                                          "onCreate:sglGeode 3", "onCreate:sglTransform 8",
                                          "onCreate:sglGeode 3", "onCreate:sglTransform 4"};
  EXPECT_EQ(seen, expected);
  // The outer geode is the first child although its event comes after those of the inner
  // Transform.
  EXPECT_EQ(outline(result.scene()), "T[T[E{1} T[E:S{1}]] T[E:S{1}]]");
}

}  // namespace

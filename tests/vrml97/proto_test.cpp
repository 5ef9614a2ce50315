// PROTO instancing (defaults, IS, nesting, DEF scoping) and EXTERNPROTO resolution.
#include "numbered_name.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::Node;
using vrml97::SceneGraph;

// Checks how a SceneGraph expands PROTO instances by loading small VRML texts, or fixture files
// for EXTERNPROTO, and then walking the resulting nodes. Tests that expect success go through the
// loads helpers; those that expect failure call loadFromMemory directly, so they can inspect the
// line, token or status of the result. Pointer comparisons tell shared nodes from copied ones, and
// child indices follow the order in the PROTO bodies. In this shared text the Shape is child 0 of
// the Transform and the Group fed by extra is child 1, so reordering them breaks the tests that
// use it.
const char* const kBallProto =
    "PROTO Ball [ field SFFloat r 1  exposedField SFColor c 1 0 0  field MFNode extra [] ] {\n"
    "  Transform {\n"
    "    children [\n"
    "      Shape {\n"
    "        appearance Appearance { material Material { diffuseColor IS c } }\n"
    "        geometry Sphere { radius IS r }\n"
    "      }\n"
    "      Group { children IS extra }\n"
    "    ]\n"
    "  }\n"
    "  DEF Clock TimeSensor {}\n"  // later body nodes are read but not shown
    "}\n";

// Yields null when the shape has no Appearance or the Appearance has no Material; the shape itself
// must not be null, as it is dereferenced at once.
Node* material_of(Node* shape) {
  Node* a = shape->firstChildOfType("Appearance");
  return a ? a->firstChildOfType("Material") : nullptr;
}

// Red takes the defaults and Big overrides all three fields, so one load covers both paths. The
// instance is replaced by the Transform of the body, which takes over the DEF name given to the
// instance.
TEST(Proto, InstanceIsItsFirstBodyNodeWithIsValuesApplied) {
  SceneGraph g;
  ASSERT_TRUE(loads(
      g, world(std::string(kBallProto) + "DEF Red Ball {}\n"
                                         "DEF Big Ball { r 3 c 0 0 1 extra [ DEF X Box {} ] }\n")));
  // Fatal, because the indexing below would run past the end if an instance were missing. The
  // count also shows that neither the PROTO definition nor the TimeSensor in its body becomes a
  // root.
  ASSERT_EQ(g.rootNodes().size(), 2u);
  Node* red = g.rootNodes()[0];
  Node* big = g.rootNodes()[1];
  EXPECT_EQ(red->typeName(), "Transform");
  EXPECT_EQ(red->defName(), "Red");
  EXPECT_EQ(big->defName(), "Big");
  Node* red_shape = red->children()[0];
  Node* big_shape = big->children()[0];
  EXPECT_FLOAT_EQ(red_shape->firstChildOfType("Sphere")->getFloat("radius"), 1);
  EXPECT_FLOAT_EQ(big_shape->firstChildOfType("Sphere")->getFloat("radius"), 3);
  EXPECT_EQ(floats(material_of(red_shape), "diffuseColor"), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(floats(material_of(big_shape), "diffuseColor"), (std::vector<float>{0, 0, 1}));
  // Material holds an IS, so the instances need separate nodes; with a shared one, the blue of Big
  // would also colour Red.
  EXPECT_NE(material_of(red_shape), material_of(big_shape));
  // An MFNode IS value: the instance's own nodes, shared, not copied.
  EXPECT_TRUE(red->children()[1]->children().empty());
  ASSERT_EQ(big->children()[1]->children().size(), 1u);
  EXPECT_EQ(big->children()[1]->children()[0]->typeName(), "Box");
  EXPECT_TRUE(g.warnings().empty());
}

// Compares pointers, not contents: USE of a name given to an instance must yield the very node
// that was expanded for it, not a second expansion.
TEST(Proto, UseOfAnInstanceSharesIt) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world(std::string(kBallProto) + "DEF B Ball {} Group { children USE B }")));
  EXPECT_EQ(g.rootNodes()[1]->children()[0], g.rootNodes()[0]);
}

// A value crosses two interfaces here: size 5 goes to r of the first Ball and from there to the
// Sphere radius. The second Ball has a literal 7, which must stay untouched by size. The empty
// Pair falls back to its own default 2, not to the default 1 of Ball.
TEST(Proto, NestedInstancesPassIsValuesThrough) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world(std::string(kBallProto) +
                             "PROTO Pair [ field SFFloat size 2 ] {\n"
                             "  Group { children [ Ball { r IS size } Ball { r 7 } ] }\n"
                             "}\n"
                             "Pair { size 5 }\nPair {}\n")));
  // Descends from the Group of Pair to the Transform of Ball number i, then to its Shape and
  // Sphere.
  auto radius = [](Node* pair, size_t i) {
    return pair->children()[i]->children()[0]->firstChildOfType("Sphere")->getFloat("radius");
  };
  EXPECT_FLOAT_EQ(radius(g.rootNodes()[0], 0), 5);
  EXPECT_FLOAT_EQ(radius(g.rootNodes()[0], 1), 7);
  EXPECT_FLOAT_EQ(radius(g.rootNodes()[1], 0), 2);
}

// In "s IS s" the left name belongs to Inner and the right one to Outer, although they are spelled
// alike. The defaults 1 1 1 and 2 2 2 differ from the 4 5 6 passed in, so a value taken from the
// wrong scope would show.
TEST(Proto, NestedProtoDefinitionsAndBodyScopes) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("PROTO Outer [ field SFVec3f s 1 1 1 ] {\n"
                             "  PROTO Inner [ field SFVec3f s 2 2 2 ] { Box { size IS s } }\n"
                             "  Shape { geometry Inner { s IS s } }\n"
                             "}\n"
                             "DEF M Material {}\n"
                             "PROTO UsesOwnDef [] { Group { children [ DEF M Box {} USE M ] } }\n"
                             "Outer { s 4 5 6 }\nUsesOwnDef {}\n"
                             "Shape { appearance Appearance { material USE M } }\n")));
  // PROTO statements add no roots, so the indices are: 0 the Material, 1 the Outer instance, 2 the
  // UsesOwnDef instance, 3 the last Shape.
  auto r = g.rootNodes();
  EXPECT_EQ(floats(r[1]->firstChildOfType("Box"), "size"), (std::vector<float>{4, 5, 6}));
  // The body's M is its own; the file's M is still the Material.
  ASSERT_EQ(r[2]->children().size(), 2u);
  // Both entries are one node, so USE M inside the body found the Box defined just before it.
  EXPECT_EQ(r[2]->children()[0], r[2]->children()[1]);
  EXPECT_EQ(r[2]->children()[0]->typeName(), "Box");
  EXPECT_EQ(material_of(r[3]), r[0]);
}

// Hidden exists only in the body of P, so a USE in the file must fail the load even after P has
// been instanced.
TEST(Proto, BodyDefNamesDoNotLeakOut) {
  SceneGraph g;
  const vrml97::LoadResult r = g.loadFromMemory(
      world("PROTO P [] { DEF Hidden Group {} }\nP {}\nGroup { children USE Hidden }\n"), "p.wrl");
  EXPECT_FALSE(r);
  // The text passed to world() has the USE on its third line; the header line put before it makes
  // that 4.
  EXPECT_EQ(r.line, 4);
  EXPECT_EQ(r.token, "Hidden");
}

TEST(Proto, EachInstanceGetsItsOwnCopyOfWhatDependsOnIs) {
  SceneGraph g;
  ASSERT_TRUE(
      loads(g, world("PROTO T [ field SFVec3f at 0 0 0 ] {\n"
                     "  Transform { translation IS at children DEF S Shape { geometry Box {} } }\n"
                     "}\n"
                     "T { at 1 0 0 } T { at 2 0 0 }\n")));
  Node* a = g.rootNodes()[0];
  Node* b = g.rootNodes()[1];
  EXPECT_NE(a, b);
  EXPECT_EQ(floats(a, "translation"), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(floats(b, "translation"), (std::vector<float>{2, 0, 0}));
  // Element 12 of the matrix is the x translation, so "at 2 0 0" must reach the computed transform
  // as well as the stored field.
  EXPECT_EQ(b->localMatrix()[12], 2.0f);
  EXPECT_EQ(a->children()[0]->typeName(), "Shape");
}

// The Shape depends on an IS and is therefore copied for each instance, and the USE has to follow
// it to that copy. If it still pointed at the node in the PROTO body, the two places would show
// different Shapes.
TEST(Proto, ANodeUsedInsideTheBodyIsOneNodePerInstance) {
  SceneGraph g;
  ASSERT_TRUE(loads(
      g,
      world(
          "PROTO P [ field SFColor c 1 0 0 ] {\n"
          "  Group { children [\n"
          "    DEF S Shape { appearance Appearance { material Material { diffuseColor IS c } } }\n"
          "    Transform { children USE S }\n"
          "  ] }\n"
          "}\n"
          "P { c 0 1 0 } P {}\n")));
  ASSERT_EQ(g.rootNodes().size(), 2u);
  auto shapes = [](Node* instance) {
    return std::pair<Node*, Node*>(instance->children()[0], instance->children()[1]->children()[0]);
  };
  auto [a0, a1] = shapes(g.rootNodes()[0]);
  auto [b0, b1] = shapes(g.rootNodes()[1]);
  EXPECT_EQ(a0, a1);  // the USE is the DEF'd node of the same instance
  EXPECT_EQ(b0, b1);
  EXPECT_NE(a0, b0);
  EXPECT_EQ(floats(material_of(a0), "diffuseColor"), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(floats(material_of(b0), "diffuseColor"), (std::vector<float>{1, 0, 0}));
}

// A mismatch of kind, unlike one of type, does not stop the value: the load succeeds, radius
// becomes 2, and exactly one warning names both sides.
TEST(Proto, IsBetweenKindsThatDifferWarnsAndConnects) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("PROTO P [ exposedField SFFloat r 1 ] {\n  Sphere { radius IS r }\n}\n"
                             "Shape { geometry P { r 2 } }\n")));
  EXPECT_FLOAT_EQ(g.rootNodes()[0]->firstChildOfType("Sphere")->getFloat("radius"), 2);
  ASSERT_EQ(g.warnings().size(), 1u);
  EXPECT_EQ(g.warnings()[0].line, 3);
  EXPECT_EQ(g.warnings()[0].message, "IS maps exposedField 'r' to field 'radius'");
}

// The light is the first body node, so it is what the instance shows, while the Script after it
// still has its IS links read. One eventIn, flip, feeds two targets without a warning. FALSE
// differs from the default TRUE, which proves that the value came from the instance.
TEST(Proto, IsOfEventsAndScriptFieldsInsideBodies) {
  SceneGraph g;
  ASSERT_TRUE(loads(
      g,
      world("PROTO Sw [ eventIn SFBool flip  exposedField SFBool on TRUE  field SFInt32 n 3 ] {\n"
            "  DEF L DirectionalLight { set_on IS flip  on IS on }\n"
            "  DEF S Script { eventIn SFBool toggle IS flip  field SFInt32 count IS n\n"
            "                 field SFNode light USE L }\n"
            "}\n"
            "Sw { on FALSE }\n")));
  Node* light = g.rootNodes()[0];
  EXPECT_EQ(light->typeName(), "DirectionalLight");
  EXPECT_FALSE(light->getBool("on"));
  EXPECT_TRUE(g.warnings().empty());
}

// A default value looks for a name in itself, then in the defaults before it (the latest DEF of
// that name), then in the file; the 20,000 defaults of the last case each use a name of the
// file (that took a second when each default's scope lay on the one before it).
TEST(Proto, DefaultValuesFindNamesInThemselvesThenEarlierDefaultsThenTheFile) {
  auto shape_of_box = [](const char* def_and_size) {
    return std::string("Shape { geometry ") + def_and_size + " }";
  };
  // All the defaults name the same node of the file, so the lookup has to pass over every earlier
  // default without finding a match.
  std::string many_fields;
  for (int i = 0; i < 20000; ++i)
    many_fields += "  field MFNode f" + std::to_string(i) + " USE Outer\n";
  struct Case {
    const char* name;
    std::string before;        // file text before the PROTO
    std::string fields;        // its interface: MFNode fields whose values the body shows, in order
    std::string shown;         // names of the fields the body shows
    std::vector<float> sizes;  // the size of the Box each shown field's first Shape holds
  };
  // clang-format off
  const Case cases[] = {
      {"the latest of two earlier DEFs", "",
       "field MFNode a " + shape_of_box("DEF B Box { size 1 1 1 }") + "\nfield MFNode b " +
           shape_of_box("DEF B Box { size 2 2 2 }") + "\nfield MFNode c " + shape_of_box("USE B"),
       "a b c", {1, 2, 2}},
      {"its own DEF before an earlier one", "",
       "field MFNode a " + shape_of_box("DEF B Box { size 1 1 1 }") +
           "\nfield MFNode b [ " + shape_of_box("DEF B Box { size 2 2 2 }") + " " + shape_of_box("USE B") + " ]",
       "a b", {1, 2}},
      {"an earlier default's DEF before the file's", "DEF B Box { size 9 9 9 }\n",
       "field MFNode a " + shape_of_box("DEF B Box { size 1 1 1 }") + "\nfield MFNode b " + shape_of_box("USE B"),
       "a b", {1, 1}},
      {"the file's DEF", "DEF B Box { size 9 9 9 }\n",
       "field MFNode a " + shape_of_box("DEF C Box { size 1 1 1 }") + "\nfield MFNode b " + shape_of_box("USE B"),
       "a b", {1, 9}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the table row in any failure message, since all the rows share the same assertions.
    SCOPED_TRACE(c.name);
    std::string body;
    std::vector<std::string> shown;
    // Steps by 2 because the field names are single letters with one space between: "a b c" gives
    // positions 0, 2 and 4. A longer name in the table would be cut apart.
    for (size_t at = 0; at < c.shown.size(); at += 2) {
      shown.push_back(c.shown.substr(at, 1));
      body += "Transform { children IS " + shown.back() + " } ";
    }
    // A new graph for each case keeps the DEF names and roots of one row from affecting the next.
    SceneGraph g;
    ASSERT_TRUE(loads(g, world(c.before + "PROTO P [\n" + c.fields + "\n] { Group { children [ " +
                               body + "] } }\nP {}\n")));
    // The instance comes last in the text, so it is the last root whether or not the row puts a
    // Box before the PROTO.
    const Node* group = g.rootNodes().back();
    ASSERT_EQ(group->children().size(), c.sizes.size());
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const Node* shape = group->children()[i]->children()[0];
      // The parentheses matter: they make three copies of the size, such as 2 2 2, while braces
      // would make a two-element vector of 3 and the size.
      EXPECT_EQ(floats(shape->firstChildOfType("Box"), "size"), std::vector<float>(3, c.sizes[i]))
          << shown[i];
    }
  }
  SceneGraph g;
  ASSERT_TRUE(loads(
      g, world("DEF Outer Shape { geometry Box { size 4 4 4 } }\nPROTO Many [\n" + many_fields +
               "] { Group { children [ Transform { children IS f0 } Transform { children IS f19999 "
               "} ] } }\n"
               "Many {}\n")));
  const Node* group = g.rootNodes().back();
  ASSERT_EQ(group->children().size(), 2u);
  // Both the first and the last default must lead to the very Shape of the file, not to a copy of
  // it.
  for (const Node* t : group->children()) EXPECT_EQ(t->children()[0], g.rootNodes()[0]);
}

TEST(Proto, SelfInstancingThroughNestedProtoIsAnError) {
  SceneGraph g;
  const vrml97::LoadResult r =
      g.loadFromMemory(world("PROTO A [] {\n  PROTO B [] { A {} }\n  B {}\n}\n"), "a.wrl");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.token, "A");
}

TEST(Proto, InstancingBlowUpIsStopped) {
  // Each level holds two instances of the level below, with an IS so that none can be shared:
  // 2^40 nodes from a few lines.
  std::string text = "#VRML V2.0 utf8\nPROTO L0 [ field SFFloat r 1 ] { Sphere { radius IS r } }\n";
  for (int i = 1; i <= 40; ++i) {
    // Must spell the name that the previous pass declared: for i = 1 it is L0, the single Sphere,
    // so L1 holds 2 Spheres, L2 holds 4, and L40 would hold 2^40.
    std::string p = numbered("L", i - 1);
    text += "PROTO L" + std::to_string(i) + " [ field SFFloat r 1 ] { Group { children [ " + p +
            " { r IS r } " + p + " { r IS r } ] } }\n";
  }
  text += "L40 {}\n";
  SceneGraph g;
  // Compares the exact status, as a mere failure could also come from a syntax error in the
  // generated text.
  EXPECT_EQ(g.loadFromMemory(text, "bomb.wrl").status, vrml97::LoadStatus::limit_exceeded);
}

// Deep is also passed to itself as leaf, so the nesting adds up: 600 groups in the file, 600 in
// the outer body and 600 more in the inner one, about 1800 in all.
TEST(Proto, TooDeepThroughInstancesIsAnError) {
  // 600 levels in the body, used 600 levels deep: each alone is fine, together too deep.
  std::string open, close;
  // The comma joins both appends into one loop body, which keeps the opening and closing brackets
  // equal in number.
  for (int i = 0; i < 600; ++i) open += "Group { children [\n", close += "] }\n";
  std::string text = "#VRML V2.0 utf8\nPROTO Deep [ field MFNode leaf [] ] {\n" + open +
                     "Group { children IS leaf }\n" + close + "}\n" + open +
                     "Deep { leaf Deep {} }\n" + close;
  SceneGraph g;
  EXPECT_EQ(g.loadFromMemory(text, "deep.wrl").status, vrml97::LoadStatus::limit_exceeded);
}

// A prototype that cannot be found does not fail the load. Its instance stays as a node that keeps
// the DEF name and the field value written in the file, so r still reads 2. The http entry is
// passed over with a warning of its own.
TEST(ExternProto, ResolvedFromLocalFilesByUrlOrder) {
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, fixture("proto/extern_main.wrl")));
  auto r = g.rootNodes();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->typeName(), "Shape");
  EXPECT_EQ(r[0]->defName(), "B1");
  EXPECT_EQ(floats(r[0]->firstChildOfType("Box"), "size"), (std::vector<float>{2, 3, 4}));
  EXPECT_FLOAT_EQ(r[1]->firstChildOfType("Sphere")->getFloat("radius"), 5);
  EXPECT_EQ(floats(material_of(r[1]), "diffuseColor"), (std::vector<float>{1, 0, 0}));
  // Not found: an empty node of the EXTERNPROTO's type, with a warning.
  EXPECT_EQ(r[2]->typeName(), "Gone");
  EXPECT_EQ(r[2]->defName(), "G");
  EXPECT_TRUE(r[2]->children().empty());
  EXPECT_FLOAT_EQ(r[2]->getFloat("r"), 2);
  EXPECT_TRUE(has_warning(g, "EXTERNPROTO 'Gone' not found", 7));
  EXPECT_TRUE(has_warning(g, "'http://example.invalid/shapes.wrl#Brick' skipped"));
}

// A declared field whose type differs from that in the PROTO found costs only that connection: the
// instance is still expanded, and the load succeeds with a warning.
TEST(ExternProto, InterfaceFieldsOfAnotherTypeAreNotConnected) {
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, fixture("proto/extern_mismatch.wrl")));
  ASSERT_EQ(g.rootNodes().size(), 1u);
  // The Box keeps the PROTO's default size; the SFFloat 5 never reaches its SFVec3f.
  EXPECT_EQ(floats(g.rootNodes()[0]->firstChildOfType("Box"), "size"),
            (std::vector<float>{1, 1, 1}));
  EXPECT_TRUE(has_warning(g, "EXTERNPROTO Brick: 'size' does not match the PROTO found", 3));
}

// The load must come to an end and still succeed; the link that would close the circle is left
// unresolved, so the root is an instance that keeps its declared type name, Q.
TEST(ExternProto, FilesThatNeedEachOtherEndInAWarning) {
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, fixture("proto/extern_cycle_a.wrl")));
  ASSERT_EQ(g.rootNodes().size(), 1u);
  EXPECT_EQ(g.rootNodes()[0]->typeName(), "Q");  // b's P shows its unresolved Q
  EXPECT_TRUE(has_warning(g, "a cycle"));
}

}  // namespace

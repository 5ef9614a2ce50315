// Pieces of the VRML97 grammar that must load, and what they must load as.
#include <functional>
#include <thread>

#include "numbered_name.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::Node;
using vrml97::SceneGraph;

// One row of the grammar table. The text is loaded into a fresh graph, and check runs on the
// result only after the load has succeeded, so a check has no need to test for that itself.
struct GrammarCase {
  const char* name;
  std::string text;  // a whole file
  // Returns nothing, so that ASSERT_ macros can be used inside: a failed one leaves this check
  // alone, and the loop goes on with the next case.
  std::function<void(const SceneGraph&)> check;
};

// Gives null past the last root instead of indexing beyond the list. Most checks dereference the
// result at once, so a case must load as many roots as its check asks for.
Node* root(const SceneGraph& g, size_t i = 0) {
  return i < g.rootNodes().size() ? g.rootNodes()[i] : nullptr;
}

std::vector<GrammarCase> grammar_cases() {
  // clang-format off
  return {
      {"comments and commas are white space",
       world("# a comment\nTransform { translation 1,2,3 # another\n scale 2 , 2 ,2 }\n"),
       [](const SceneGraph& g) {
         EXPECT_EQ(floats(root(g), "translation"), (std::vector<float>{1, 2, 3}));
         EXPECT_EQ(floats(root(g), "scale"), (std::vector<float>{2, 2, 2}));
       }},
      {"header with runs of blanks and a comment after it: read as it is, without a warning",
       "#VRML  V2.0\t utf8  exported by some tool\nGroup {}\n",
       [](const SceneGraph& g) {
         ASSERT_EQ(g.rootNodes().size(), 1u);
         EXPECT_EQ(root(g)->sourceLine(), 2);
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"UTF-8 byte-order mark before the header: skipped, without a warning",
       "\xEF\xBB\xBF#VRML V2.0 utf8\nDEF G Group {}\n",
       [](const SceneGraph& g) {
         ASSERT_EQ(g.rootNodes().size(), 1u);
         EXPECT_EQ(root(g)->defName(), "G");
         EXPECT_EQ(root(g)->sourceLine(), 2);
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"CRLF and lone CR line ends each count once",
       "#VRML V2.0 utf8\r\nGroup {}\r\n\rDEF A Group {}\r\rDEF B Group {}\n",
       [](const SceneGraph& g) {
         EXPECT_EQ(root(g, 1)->sourceLine(), 4);
         EXPECT_EQ(root(g, 2)->sourceLine(), 6);
       }},
      {"SFBool, SFInt32 decimal and hexadecimal, SFFloat, SFTime",
       world("IndexedFaceSet { solid FALSE ccw TRUE creaseAngle 0.5 }\n"
             "Switch { whichChoice 0x1F }\nTimeSensor { cycleInterval 2.25 }\n"),
       [](const SceneGraph& g) {
         EXPECT_FALSE(root(g)->getBool("solid"));
         EXPECT_TRUE(root(g)->getBool("ccw"));
         EXPECT_FLOAT_EQ(root(g)->getFloat("creaseAngle"), 0.5f);
         // 0x1F is 1 * 16 + 15 = 31.
         EXPECT_EQ(root(g, 1)->getInt32("whichChoice"), 31);
         EXPECT_DOUBLE_EQ(root(g, 2)->getTime("cycleInterval"), 2.25);
       }},
      {"SFRotation, SFVec2f, SFColor",
       world("Transform { rotation 0 1 0 1.5708 }\nTextureTransform { scale 2 3 }\n"
             "Fog { color 0.1 0.2 0.3 }\n"),
       [](const SceneGraph& g) {
         EXPECT_EQ(floats(root(g), "rotation"), (std::vector<float>{0, 1, 0, 1.5708f}));
         EXPECT_EQ(floats(root(g, 1), "scale"), (std::vector<float>{2, 3}));
         EXPECT_EQ(floats(root(g, 2), "color"), (std::vector<float>{0.1f, 0.2f, 0.3f}));
       }},
      {"MF values with and without brackets, empty lists",
       world("Coordinate { point 1 2 3 }\nCoordinate { point [ 1 2 3, 4 5 6 ] }\n"
             "Coordinate { point [] }\nIndexedFaceSet { coordIndex 7 texCoordIndex [0 1 -1] }\n"
             "WorldInfo { info \"one\" }\nLOD { range [ 10, 20.5 ] }\n"),
       [](const SceneGraph& g) {
         // A single value may stand for a list of one without its brackets. The float view is
         // flat: this one point gives three numbers, and the two points of the next node give six.
         EXPECT_EQ(floats(root(g, 0), "point"), (std::vector<float>{1, 2, 3}));
         EXPECT_EQ(floats(root(g, 1), "point").size(), 6u);
         EXPECT_TRUE(root(g, 2)->getFloats("point").empty());
         EXPECT_EQ(ints(root(g, 3), "coordIndex"), (std::vector<int32_t>{7}));
         EXPECT_EQ(ints(root(g, 3), "texCoordIndex"), (std::vector<int32_t>{0, 1, -1}));
         ASSERT_EQ(root(g, 4)->getStrings("info").size(), 1u);
         EXPECT_EQ(root(g, 4)->getStrings("info")[0], "one");
         EXPECT_EQ(floats(root(g, 5), "range"), (std::vector<float>{10, 20.5f}));
       }},
      {"SFString escapes; other backslashes stay (Windows paths)",
       world("WorldInfo { title \"say \\\"hi\\\" \\\\ C:\\dir\\f.png\" }\n"),
       [](const SceneGraph& g) {
         // Without the C++ escapes the file holds \" twice, then \\, then C:\dir\f.png. The quotes
         // and the doubled backslash lose one backslash each, while \d and \f keep theirs and are
         // not turned into control characters.
         EXPECT_EQ(root(g)->getStrings("title")[0], "say \"hi\" \\ C:\\dir\\f.png");
       }},
      {"strings span lines, which still count",
       world("WorldInfo { info [ \"a\nb\r\nc\" ] }\nDEF X Group {}\n"),
       [](const SceneGraph& g) {
         // Line ends inside a string are kept byte for byte: the CR LF is not folded into LF.
         EXPECT_EQ(root(g)->getStrings("info")[0], "a\nb\r\nc");
         EXPECT_EQ(root(g, 1)->sourceLine(), 5);
       }},
      {"bytes from 0x80 up in names, strings and comments, unchanged",
       world("# caf\xE9\nDEF Caf\xE9_\xC3\xA9 WorldInfo { title \"na\xEFve \xE6\x97\xA5\" }\n"),
       [](const SceneGraph& g) {
         // 0xE9 alone is not valid UTF-8, whereas 0xC3 0xA9 is. Both must come through unchanged,
         // so names are handled as bytes and not decoded or checked.
         EXPECT_EQ(root(g)->defName(), "Caf\xE9_\xC3\xA9");
         EXPECT_EQ(root(g)->getStrings("title")[0], "na\xEFve \xE6\x97\xA5");
       }},
      {"SFImage keeps every integer that follows, whatever their count",
       world("PixelTexture { image 2 1 4 0xFF0000FF 0x00FF00FF repeatS FALSE }\n"
             "PixelTexture { image 2 2 1 255 }\n"),
       [](const SceneGraph& g) {
         // Width 2, height 1 and 4 components are followed by two pixels. 0xFF0000FF is above the
         // largest int32_t, so it is kept as its bit pattern, which reads as a negative number.
         EXPECT_EQ(ints(root(g), "image"),
                   (std::vector<int32_t>{2, 1, 4, static_cast<int32_t>(0xFF0000FFu), 0x00FF00FF}));
         // Shows that the run of integers ends at the next field name and that this field is still
         // read.
         EXPECT_FALSE(root(g)->getBool("repeatS"));
         // A 2 by 2 image calls for four pixels and one is given. The list stays as written, with
         // neither padding nor an error, so code that uses an image must check the count itself.
         EXPECT_EQ(ints(root(g, 1), "image"), (std::vector<int32_t>{2, 2, 1, 255}));
       }},
      {"SFNode NULL and MFNode without brackets",
       world("Shape { geometry NULL }\nGroup { children Shape { geometry Box {} } }\n"),
       [](const SceneGraph& g) {
         // NULL gives an empty list, not a list holding a null pointer, so callers can walk the
         // result without testing its entries.
         EXPECT_TRUE(root(g)->getNodes("geometry").empty());
         EXPECT_TRUE(root(g)->children().empty());
         ASSERT_EQ(root(g, 1)->children().size(), 1u);
         EXPECT_EQ(root(g, 1)->children()[0]->typeName(), "Shape");
       }},
      {"a field given twice keeps the last value",
       world("Sphere { radius 2 radius 3 }\n"),
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(root(g)->getFloat("radius"), 3); }},
      {"USE shares the DEF'd node; DEF names may be given again",
       world("DEF M Material { diffuseColor 1 0 0 }\n"
             "Shape { appearance Appearance { material USE M } }\n"
             "DEF M Material { diffuseColor 0 1 0 }\n"
             "Shape { appearance Appearance { material USE M } }\n"),
       [](const SceneGraph& g) {
         // The roots are Material, Shape, Material, Shape in file order, so roots 1 and 3 are the
         // users and roots 0 and 2 are what they must point to.
         Node* first = root(g, 1)->firstChildOfType("Appearance")->firstChildOfType("Material");
         Node* second = root(g, 3)->firstChildOfType("Appearance")->firstChildOfType("Material");
         // Pointers are compared, not contents: USE must give the very node that DEF named. The
         // second DEF M changes what later USEs mean and leaves the earlier one with the red
         // Material.
         EXPECT_EQ(first, root(g, 0));
         EXPECT_EQ(second, root(g, 2));
         EXPECT_EQ(first->defName(), "M");
       }},
      {"children lists: scene-graph fields in file order, never Collision proxy or Script fields",
       world("Shape { geometry Box {} appearance Appearance { texture ImageTexture {} material Material {} } }\n"
             "Collision { proxy Box {} children [ Group {} Transform {} ] }\n"
             "LOD { level [ Group {} Group {} ] }\nSwitch { choice [ Shape {} ] }\n"
             "IndexedFaceSet { texCoord TextureCoordinate {} coord Coordinate {} normal Normal {} color Color {} }\n"
             "DEF S Script { field SFNode n Group {} url \"x.js\" }\n"
             "Text { fontStyle FontStyle {} }\nBillboard { children Shape {} }\n"
             "Anchor { children Group {} }\n"),
       [](const SceneGraph& g) {
         // Reduces a node's children to their type names, so that membership and order are tested
         // by one comparison.
         auto types = [](const Node* n) {
           std::vector<std::string> t;
           for (const Node* c : n->children()) t.push_back(c->typeName());
           return t;
         };
         using V = std::vector<std::string>;
         // The file gives geometry before appearance, so Box comes first. The order follows the
         // file and not a fixed order of fields.
         EXPECT_EQ(types(root(g, 0)), (V{"Box", "Appearance"}));
         EXPECT_EQ(types(root(g, 0)->children()[1]), (V{"ImageTexture", "Material"}));
         // The Box given as proxy is left out, since it serves collision tests and is not part of
         // what is drawn.
         EXPECT_EQ(types(root(g, 1)), (V{"Group", "Transform"}));
         EXPECT_EQ(types(root(g, 2)), (V{"Group", "Group"}));
         EXPECT_EQ(types(root(g, 3)), (V{"Shape"}));
         EXPECT_EQ(types(root(g, 4)), (V{"TextureCoordinate", "Coordinate", "Normal", "Color"}));
         // The Group in the Script's own field is not a child, but the next check finds it through
         // getNodes. Code that walks children() alone does not meet such nodes.
         EXPECT_TRUE(root(g, 5)->children().empty());
         EXPECT_EQ(root(g, 5)->getNodes("n").size(), 1u);
         EXPECT_EQ(types(root(g, 6)), (V{"FontStyle"}));
         EXPECT_EQ(types(root(g, 7)), (V{"Shape"}));
         EXPECT_EQ(types(root(g, 8)), (V{"Group"}));
         // The look-up returns the listed child itself: Normal is third in the file, hence index
         // 2. A type that is not there gives null.
         EXPECT_EQ(root(g, 4)->firstChildOfType("Normal"), root(g, 4)->children()[2]);
         EXPECT_EQ(root(g, 4)->firstChildOfType("Sphere"), nullptr);
       }},
      {"Script interface declarations are parsed, never run; a Script may hold itself",
       world("DEF S Script {\n eventIn SFTime touch\n eventOut SFBool out\n field SFInt32 n 4\n"
             " field MFTime times [ 1 2.5 ]\n field SFNode me USE S\n field MFString s [ \"a\" \"b\" ]\n"
             " url \"javascript: function touch(v) { out = true; }\"\n mustEvaluate TRUE\n}\n"
             "DEF T TouchSensor {}\nROUTE T.touchTime TO S.touch\n"),
       [](const SceneGraph& g) {
         Node* s = root(g);
         EXPECT_EQ(s->typeName(), "Script");
         EXPECT_EQ(s->getInt32("n"), 4);
         // The iterators come from two separate calls, so getTimes must refer to the same stored
         // values both times and not return a fresh copy.
         EXPECT_EQ(std::vector<double>(s->getTimes("times").begin(), s->getTimes("times").end()),
                   (std::vector<double>{1, 2.5}));
         ASSERT_EQ(s->getNodes("me").size(), 1u);
         // USE S stands inside the body of S, so the name must be known before the node is
         // complete. A Script field may close such a loop because it is not among the children;
         // the same in a children field is dropped, as a later case shows.
         EXPECT_EQ(s->getNodes("me")[0], s);
         EXPECT_EQ(s->getStrings("s").size(), 2u);
         EXPECT_TRUE(s->getBool("mustEvaluate"));
         // An eventIn has no value, yet its name counts as a field of the node.
         EXPECT_TRUE(s->hasField("touch"));
         // Covers the ROUTE as well: touchTime and the declared touch are both SFTime, so the
         // script's own interface must be known to the check of routes.
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"ROUTEs are checked: exposedField events, set_ and _changed spellings",
       world("DEF T TimeSensor {}\nDEF P PositionInterpolator {}\nDEF X Transform {}\n"
             "ROUTE T.fraction_changed TO P.set_fraction\nROUTE P.value_changed TO X.set_translation\n"
             "ROUTE P.value_changed TO X.translation\nROUTE X.translation_changed TO X.center\n"),
       [](const SceneGraph& g) { EXPECT_TRUE(g.warnings().empty()); }},
      {"ROUTE faults in vocabulary are warnings: unknown event, a field, types that differ",
       world("DEF T TimeSensor {}\nDEF C Cone {}\nDEF X Transform {}\n"
             "ROUTE T.nothing TO X.set_translation\nROUTE C.side TO X.set_translation\n"
             "ROUTE T.isActive TO X.set_translation\n"),
       [](const SceneGraph& g) {
         EXPECT_TRUE(has_warning(g, "no eventOut 'nothing'", 5));
         // The name side exists in Cone, but as a plain field that sends nothing, so its report
         // differs from that for an unknown name.
         EXPECT_TRUE(has_warning(g, "field without events", 6));
         EXPECT_TRUE(has_warning(g, "SFBool to SFVec3f", 7));
       }},
      {"unknown node types are skipped whole, their DEFs of known nodes still usable",
       world("DEF U X3DThing { metadata MetadataString { value [ \"a\" ] }\n"
             "  kids [ DEF Inner Material { diffuseColor 0 0 1 } ] size 1 2 3 flag TRUE }\n"
             "Shape { appearance Appearance { material USE Inner } }\n"
             "Group { children [ USE U Group {} ] }\n"),
       [](const SceneGraph& g) {
         // The skipped node leaves no placeholder among the roots: root 0 is the Shape and root 1
         // the Group.
         ASSERT_EQ(g.rootNodes().size(), 2u);
         Node* m = root(g)->firstChildOfType("Appearance")->firstChildOfType("Material");
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(floats(m, "diffuseColor"), (std::vector<float>{0, 0, 1}));
         EXPECT_EQ(root(g, 1)->children().size(), 1u);  // USE of the skipped node gives nothing
         EXPECT_TRUE(has_warning(g, "unknown node type 'X3DThing'", 2));
         EXPECT_TRUE(has_warning(g, "'U', a node that was skipped", 5));
       }},
      {"unknown fields are skipped with their value, the fields after them kept",
       world("Material { shine 0.5 glow Material {} tags [ \"a\" \"b\" ] flag TRUE\n"
             "  bare diffuseColor 1 0 0 }\n"),
       [](const SceneGraph& g) {
         // The name bare has no value, so skipping must stop at once on seeing diffuseColor, a
         // field name, and not swallow it as the missing value.
         EXPECT_EQ(floats(root(g), "diffuseColor"), (std::vector<float>{1, 0, 0}));
         EXPECT_TRUE(has_warning(g, "unknown field 'shine' in Material", 2));
         EXPECT_TRUE(has_warning(g, "unknown field 'bare' in Material", 3));
       }},
      {"a non-child node at the top level loads with a warning",
       world("Appearance {}\n"),
       [](const SceneGraph& g) { EXPECT_TRUE(has_warning(g, "'Appearance' is not a child node", 2)); }},
      {"statements inside node bodies (PROTO and ROUTE)",
       world("DEF G Group { PROTO Tiny [] { Box {} } children [ DEF T TimeSensor {} Shape { geometry Tiny {} } ]\n"
             "  ROUTE T.isActive TO T.set_enabled }\n"),
       [](const SceneGraph& g) {
         // The instance of Tiny appears as the Box its body starts with, not as a node of type
         // Tiny. Index 1 is the Shape, after the TimeSensor.
         EXPECT_EQ(root(g)->children()[1]->children()[0]->typeName(), "Box");
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"a USE that would make a node its own ancestor is dropped with a warning",
       world("DEF A Group {\n  children [ Group { children [ USE A Shape {} ] } ]\n}\n"),
       [](const SceneGraph& g) {
         Node* inner = root(g)->children()[0];
         // Only the USE is dropped; the Shape after it stays and moves to index 0. Were the USE
         // kept, a walk down the children would never end.
         ASSERT_EQ(inner->children().size(), 1u);
         EXPECT_EQ(inner->children()[0]->typeName(), "Shape");
         EXPECT_TRUE(has_warning(g, "would make a cycle", 3));
       }},
      {"forgiven with a warning: extra numbers after a value, exposedField in a Script",
       world("Script {\n  field SFInt32 n 1 2 3\n  exposedField SFBool on TRUE\n}\nSphere { radius 2 3 }\n"),
       [](const SceneGraph& g) {
         // The first number is taken and the surplus passed over, so 1 2 3 gives 1 for a
         // single-value field.
         EXPECT_EQ(root(g)->getInt32("n"), 1);
         EXPECT_TRUE(root(g)->getBool("on"));
         EXPECT_FLOAT_EQ(root(g, 1)->getFloat("radius"), 2);
         EXPECT_TRUE(has_warning(g, "extra numbers", 3));
         EXPECT_TRUE(has_warning(g, "exposedField in a Script", 4));
         EXPECT_TRUE(has_warning(g, "extra numbers", 6));
       }},
      {"an empty world", world(""),
       [](const SceneGraph& g) {
         // A header alone is a valid world without nodes: the load succeeds and there is nothing
         // to warn about.
         EXPECT_TRUE(g.rootNodes().empty());
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"a world of comments only", world("# nothing here\n#\n"),
       [](const SceneGraph& g) {
         EXPECT_TRUE(g.rootNodes().empty());
         EXPECT_TRUE(g.warnings().empty());
       }},
      {"no line end after the last node", "#VRML V2.0 utf8\nTransform { scale 2 3 4 }",
       [](const SceneGraph& g) {
         // The closing brace is the last byte of the file, so the end of input must end a token
         // just as a blank would.
         ASSERT_EQ(g.rootNodes().size(), 1u);
         EXPECT_EQ(floats(root(g), "scale"), (std::vector<float>{2, 3, 4}));
         EXPECT_TRUE(g.warnings().empty());
       }},
  };
  // clang-format on
}

TEST(Grammar, CasesLoadAsExpected) {
  for (const GrammarCase& c : grammar_cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own graph, so nodes and warnings of one cannot satisfy or spoil the
    // checks of the next.
    SceneGraph g;
    // A failed load ends the whole test here, unlike a failed ASSERT_ inside a check, which ends
    // that check alone.
    ASSERT_TRUE(loads(g, c.text));
    c.check(g);
  }
}

// Node lists of every length keep their nodes in order: read in a field, handed to a PROTO
// instance through IS, and copied into each instance of a body that lists them itself.
TEST(Grammar, NodeListsOfEveryLengthKeepTheirNodesInOrder) {
  for (const int n : {0, 1, 2, 3, 4, 5, 9, 33}) {
    SCOPED_TRACE(n);
    std::string kids;
    // For n = 2 this is DEF K0 Group {} DEF K1 Group {}. The text is pasted into three lists, so
    // the names are defined again each time and each list has nodes of its own.
    for (int i = 0; i < n; ++i) kids += "DEF K" + std::to_string(i) + " Group {} ";
    const std::string first_kid = n == 0 ? "" : "USE K0";
    SceneGraph g;
    // The PROTO declaration itself gives no root. The roots are the direct Group, two Holder
    // instances and the Shape. A Holder is a Group of two: a Switch fed through IS, and a Group
    // whose list is part of the body.
    ASSERT_TRUE(loads(g, world("PROTO Holder [ field MFNode given [] ] {\n"
                               "  Group { children [ Switch { choice IS given }\n"
                               "                     Group { children [ " +
                               kids +
                               "] } ] } }\n"
                               "Group { children [ " +
                               kids +
                               "] }\n"
                               "Holder { given [ " +
                               first_kid +
                               " ] }\n"
                               "Holder { given [ " +
                               kids +
                               "] }\n"
                               "Shape { geometry " +
                               (n == 0 ? std::string("NULL") : first_kid) + " }\n")));
    const Node* direct = root(g, 0);
    const Node* first = root(g, 1);   // given one node (K0 of the direct list; none when n is 0)
    const Node* second = root(g, 2);  // given a list of its own
    ASSERT_EQ(direct->children().size(), size_t(n));
    ASSERT_EQ(direct->getNodes("children").size(), size_t(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(direct->children()[i]->defName(), numbered("K", i));
      // The general child list and the field's own list must hold the same nodes, not equal
      // copies.
      EXPECT_EQ(direct->getNodes("children")[i], direct->children()[i]);
    }
    for (const Node* instance : {first, second}) {
      // Child 0 is the Switch with the nodes handed in, child 1 the Group copied from the body.
      // Child 1 has n nodes in both instances, whatever was given to the Switch.
      ASSERT_EQ(instance->children().size(), 2u);
      const Node* copied = instance->children()[1];
      ASSERT_EQ(copied->children().size(), size_t(n));
      for (int i = 0; i < n; ++i) EXPECT_EQ(copied->children()[i]->defName(), numbered("K", i));
    }
    const Node* given_one = first->children()[0];
    ASSERT_EQ(given_one->children().size(), n == 0 ? 0u : 1u);
    if (n > 0) {
      // A node handed in through IS is shared, not copied: the Switch holds the same K0 as the
      // direct list, whose DEF is the latest one before this USE.
      EXPECT_EQ(given_one->children()[0], direct->children()[0]);
    }
    const Node* given_list = second->children()[0];
    ASSERT_EQ(given_list->children().size(), size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(given_list->children()[i]->defName(), numbered("K", i));
    const Node* shape = root(g, 3);
    // The geometry is a Group here, which does not matter: what is tested is that a single-node
    // field holds none or one, and that children() agrees.
    EXPECT_EQ(shape->getNodes("geometry").size(), n == 0 ? 0u : 1u);
    EXPECT_EQ(shape->children().size(), n == 0 ? 0u : 1u);
  }
}

// One warning given again and again is listed ten times and then summed up at its last line;
// others between its repeats are listed as they come.
TEST(Grammar, ARepeatedWarningIsListedTenTimesThenCounted) {
  std::string text = "#VRML V2.0 utf8\n";
  for (int i = 0; i < 25; ++i) text += i == 12 ? "Bar {}\n" : "Foo {}\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  std::vector<std::string> listed;
  for (const vrml97::Warning& w : g.warnings())
    listed.push_back(std::to_string(w.line) + ": " + w.message);
  std::vector<std::string> expected;
  for (int line = 2; line <= 11; ++line)
    expected.push_back(std::to_string(line) + ": unknown node type 'Foo': skipped");
  expected.push_back("14: unknown node type 'Bar': skipped");
  expected.push_back("26: unknown node type 'Foo': skipped (14 more times, the last on this line)");
  EXPECT_EQ(listed, expected);
}

// A node's fields are found by name whatever was asked before: names of one length and ends
// (which share the look-up's memory of the last answer) in every order, absent names, and the
// standard fields of types asked from two threads at once.
TEST(Grammar, FieldsAreFoundByNameWhateverWasAskedBefore) {
  std::string fields;
  // The value is recoverable from the name: i = 37 gives f7_3 with value 37. The names f0_3 to
  // f9_3 differ in one inner digit, so length and both ends cannot tell them apart.
  for (int i = 0; i < 40; ++i)
    fields += "field SFInt32 f" + std::to_string(i % 10) + "_" + std::to_string(i / 10) + " " +
              std::to_string(i) + "\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Script {\n" + fields + "}\nTransform { translation 1 2 3 }\n")));
  const Node* script = root(g, 0);
  const Node* transform = root(g, 1);
  for (int pass = 0; pass < 3; ++pass) {
    for (int k = 0; k < 40; ++k) {
      // Since 7 and 40 have no common factor, k * 7 % 40 visits each field once in a scattered
      // order: 0, 7, 14 and so on. The middle pass goes backwards from 39.
      const int i = pass == 1 ? 39 - k : (k * 7) % 40;
      const std::string name = numbered("f", i % 10, "_").append(std::to_string(i / 10));
      EXPECT_EQ(script->getInt32(name), i) << name;
      EXPECT_FALSE(script->hasField(name + "x"));
      // The last digit runs from 0 to 3, so a name ending in _9 is absent although it has the
      // length of a real one.
      EXPECT_FALSE(script->hasField(numbered("f", i % 10, "_9")));
    }
    EXPECT_EQ(floats(transform, "translation"), (std::vector<float>{1, 2, 3}));
    // Scale is not in the file, so this is the default value, asked for right after another field.
    EXPECT_EQ(floats(transform, "scale"), (std::vector<float>{1, 1, 1}));
    EXPECT_FALSE(transform->hasField(""));
    EXPECT_FALSE(transform->hasField("translatio"));
  }
  // Each round adds three when the answers are right: a present name that alternates, center, and
  // the absent centre of equal length. 2000 rounds make 6000, so one wrong answer shows in the
  // sum.
  auto ask = [&transform] {
    int found = 0;
    for (int i = 0; i < 2000; ++i)
      found += transform->hasField(i % 2 ? "translation" : "rotation") +
               transform->hasField("center") + !transform->hasField("centre");
    return found;
  };
  int other = 0;
  // The thread writes other and this one reads it only after join, so the node's look-up is the
  // one thing both use at the same time.
  std::thread second([&] { other = ask(); });
  const int mine = ask();
  second.join();
  EXPECT_EQ(mine, 6000);
  EXPECT_EQ(other, 6000);
}

TEST(Grammar, WarningsAreBoundedAndTheRestCounted) {
  std::string text = "#VRML V2.0 utf8\nWorldInfo {\n";
  // The names are all different, so these do not fold into one repeated warning and the overall
  // limit is what is reached.
  for (int i = 0; i < 12000; ++i) text += "  shine" + std::to_string(i) + " 1\n";
  text += "}\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  ASSERT_EQ(g.warnings().size(), 10001u);
  EXPECT_EQ(g.warnings()[9999].line, 10002);
  EXPECT_EQ(g.warnings().back().message, "2000 more warnings not listed");
}

TEST(Grammar, AnotherLoadReplacesTheWorld) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Group {} Group {}")));
  EXPECT_EQ(g.rootNodes().size(), 2u);
  const vrml97::LoadResult broken = g.loadFromMemory(world("Group {"), "x.wrl");
  EXPECT_EQ(broken.status, vrml97::LoadStatus::syntax_error);
  // A failed load leaves neither the two Groups from before nor the unfinished one.
  EXPECT_TRUE(g.rootNodes().empty());
  const vrml97::LoadResult r = g.loadFromMemory(world("Group {}"), "y.wrl");
  ASSERT_TRUE(r) << r;
  EXPECT_EQ(g.rootNodes().size(), 1u);
  // A successful result carries no line and no message, also when the load before it on the same
  // graph failed.
  EXPECT_EQ(r.line, 0);
  EXPECT_TRUE(r.message.empty());
}

TEST(Grammar, FieldAccessOfWrongTypeOrNameGivesEmptyResults) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Material { diffuseColor 1 0 0 }")));
  Node* m = g.rootNodes()[0];
  // Asking with the wrong type gives zero or an empty list, the same as for an unknown name.
  // Callers that must tell these from a real value need hasField or fieldType.
  EXPECT_EQ(m->getInt32("diffuseColor"), 0);
  EXPECT_TRUE(m->getInt32s("diffuseColor").empty());
  EXPECT_TRUE(m->getFloats("noSuchField").empty());
  EXPECT_FALSE(m->hasField("noSuchField"));
  EXPECT_TRUE(m->isFieldGiven("diffuseColor"));
  // Transparency exists with its default but was not written in the file; isFieldGiven tells the
  // two apart, while fieldType answers for both.
  EXPECT_FALSE(m->isFieldGiven("transparency"));
  EXPECT_EQ(m->fieldType("transparency"), vrml97::FieldType::SFFloat);
  EXPECT_EQ(m->fieldType("noSuchField"), std::nullopt);
}

}  // namespace

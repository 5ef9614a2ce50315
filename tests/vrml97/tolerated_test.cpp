// What real tools wrote beside VRML97 (X3D statements and types, events declared again, header
// variants, names across PROTO scope, non-numbers, ...): each fault is one warning at its file
// and line, and the rest of the world loads as it would without it.
#include <functional>
#include <utility>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::Node;
using vrml97::SceneGraph;

// One row of the table: the test loads the world, compares its warnings with `warnings`, and then
// runs `check`. A row gives either `fixture` or `text`; when `fixture` is not empty it wins and
// `text` is not read.
struct ToleratedCase {
  // Put in the trace of the test, so a failure anywhere in the loop, also inside `check`, says
  // which row it belongs to.
  const char* name;
  std::string fixture;  // file under fixtures/vrml97/tolerated, or empty when `text` is the world
  std::string text;
  // The number of warnings must match exactly, but the text is searched for within the message, so
  // a row may quote just the telling part, such as "COMPONENT".
  std::vector<std::pair<int, std::string>>
      warnings;                                  // all of them, in order: line, part of the text
  // Called last, once the number of warnings is known to be right. An ASSERT_ that fails in it
  // leaves this function alone, and the loop goes on with the next row.
  std::function<void(const SceneGraph&)> check;  // what was loaded
};

// Gives null past the last root instead of indexing out of range. Rows that look at a later root
// first assert how many there are.
Node* root(const SceneGraph& g, size_t i = 0) {
  return i < g.rootNodes().size() ? g.rootNodes()[i] : nullptr;
}

// Takes the first child that is not an Appearance, so it finds the geometry whichever of the two
// fields was written first, and whatever its type. Null when the Shape has no such child.
Node* geometry(const Node* shape) {
  for (Node* c : shape->children())
    if (c->typeName() != "Appearance") return c;
  return nullptr;
}

// Null when either the Appearance or the Material is missing. It returns the node itself, not a
// copy, so two Shapes can be compared by pointer to see whether they share one Material.
Node* material(const Node* shape) {
  Node* a = shape->firstChildOfType("Appearance");
  return a ? a->firstChildOfType("Material") : nullptr;
}

// The world is one Shape with a Box, read from line `line`.
std::function<void(const SceneGraph&)> one_box(int line) {
  // `line` is captured by value because the lambda is stored in the row and runs long after
  // one_box() has returned.
  return [line](const SceneGraph& g) {
    // ASSERT_ returns from the function it stands in, which must return void; the lambda does.
    // Stopping here keeps the lines below from following a null root.
    ASSERT_EQ(g.rootNodes().size(), 1u);
    EXPECT_EQ(root(g)->typeName(), "Shape");
    EXPECT_EQ(root(g)->sourceLine(), line);
    ASSERT_NE(geometry(root(g)), nullptr);
    EXPECT_EQ(geometry(root(g))->typeName(), "Box");
  };
}

// Taking the literal as an array keeps its length, so NUL bytes inside it survive; a `const char*`
// would end at the first one. N counts the closing NUL too, hence N - 1: "\0\0\r\n\0" has N = 6
// and gives 5 bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const std::string kBox = "Shape { geometry Box {} }\n";

// "n0.wrl" "n1.wrl" ... as an MFString's values.
std::string numbered_urls(int count) {
  std::string s;
  // Quotes and a blank go with each value; the caller adds the brackets that make it a list.
  for (int i = 0; i < count; ++i) s += "\"n" + std::to_string(i) + ".wrl\" ";
  return s;
}

// Builds the table anew on each call. Warnings are listed in the order the loader reports them,
// and two may share a line when one declaration has two faults, as `exposedField` in a Script
// does.
std::vector<ToleratedCase> tolerated_cases() {
  // clang-format off
  return {
      {"X3D statements at the top, in a PROTO body and in a node body", "x3d_statements.wrl", "",
       {{2, "X3D statement PROFILE skipped"}, {3, "COMPONENT"}, {4, "COMPONENT"}, {5, "META"},
        {6, "UNIT"}, {8, "EXPORT"}, {12, "IMPORT"}, {13, "IMPORT"}},
       [](const SceneGraph& g) {
         // The skipped statements must leave no nodes behind among the roots. The count also makes
         // root(g, 1) below safe to follow.
         ASSERT_EQ(g.rootNodes().size(), 2u);
         EXPECT_EQ(root(g)->typeName(), "Inline");
         Node* shape = root(g, 1)->children()[0];
         EXPECT_EQ(floats(geometry(shape), "size"), (std::vector<float>{1, 2, 3}));
       }},
      {"UNIT with a factor that is no number is skipped like any other", "",
       world("UNIT length m nan\nUNIT angle degree -Infinity\n" + kBox),
       {{2, "X3D statement UNIT skipped"}, {3, "X3D statement UNIT skipped"}}, one_box(4)},
      {"a ROUTE to or from a node defined nowhere is ignored", "",
       world("DEF A Group {}\nROUTE A.children_changed TO B.set_children\nROUTE C.x TO A.set_children\n" + kBox),
       {{3, "ROUTE ignored: it names an undefined node 'B'"}, {4, "undefined node 'C'"}},
       [](const SceneGraph& g) {
         // The Group and the Shape: neither ROUTE adds a root. One names the missing node as its
         // target (B), the other as its source (C), and each warning names the missing end.
         ASSERT_EQ(g.rootNodes().size(), 2u);
         EXPECT_EQ(root(g, 1)->typeName(), "Shape");
       }},
      {"a PROTO named like an X3D statement is a PROTO", "",
       world("PROTO UNIT [ field SFFloat r 1 ] { Shape { geometry Sphere { radius IS r } } }\nUNIT { r 2 }\n"),
       {},
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 2); }},
      {"set_url and url_changed beside exposedField url are its events", "event_declared_again.wrl", "",
       {{4, "'set_url' is an event of exposedField 'url': one event kept"},
        {5, "'url_changed' is an event of exposedField 'url'"}},
       [](const SceneGraph& g) {
         Node* texture = root(g)->firstChildOfType("Appearance")->firstChildOfType("ImageTexture");
         ASSERT_NE(texture, nullptr);
         // One value, still the file's own: keeping one event for the repeated declaration neither
         // doubles nor clears the url.
         ASSERT_EQ(texture->getStrings("url").size(), 1u);
         EXPECT_EQ(texture->getStrings("url")[0], "a.png");
       }},
      {"in a Script: an exposedField after its event, a name declared twice", "",
       world("Script {\n  eventIn SFFloat set_level\n  exposedField SFFloat level 0.5\n"
             "  field SFInt32 n 1\n  field SFInt32 n 2\n  eventOut SFBool n\n}\n"),
       {{4, "exposedField in a Script"}, {4, "exposedField 'level' provides 'set_level'"},
        {6, "'n' is declared twice: the later declaration is ignored"}, {7, "'n' is declared twice"}},
       [](const SceneGraph& g) {
         // The value given with the declaration is kept although `set_level` was declared as an
         // eventIn just before it.
         EXPECT_FLOAT_EQ(root(g)->getFloat("level"), 0.5f);
         // The first declaration wins: 1 stays, the later 2 is dropped, and so is the eventOut of
         // the same name, although it is of another kind and type.
         EXPECT_EQ(root(g)->getInt32("n"), 1);
         EXPECT_TRUE(root(g)->hasField("set_level"));
       }},
      {"an event of another type than its exposedField: the later declaration is ignored", "",
       world("PROTO P [\n  exposedField SFBool on TRUE\n  eventIn SFFloat set_on\n  field SFFloat r 2\n"
             "  eventOut SFBool r_changed\n] { Sphere { radius IS r } }\nShape { geometry P {} }\n"),
       {{4, "'set_on' conflicts with an earlier declaration: ignored"}},
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 2); }},
      {"USE and ROUTE inside a PROTO of nodes the file defined before it", "proto_scope.wrl", "",
       {{4, "USE of 'Red' inside a PROTO names a node defined outside that scope: resolved there"},
        {8, "USE of 'Red'"},
        {10, "ROUTE inside a PROTO names 'Light'"}},
       [](const SceneGraph& g) {
         ASSERT_EQ(g.rootNodes().size(), 4u);
         Node* red = material(root(g));
         ASSERT_NE(red, nullptr);
         // Compared by pointer: USE must give the very node that DEF named, also when the name was
         // found outside the PROTO. An equal copy would fail.
         EXPECT_EQ(material(root(g, 2)), red);
         EXPECT_EQ(material(root(g, 3)), red);
         EXPECT_EQ(geometry(root(g, 3))->typeName(), "Sphere");
       }},
      {"USE in a default value of a DEF in an earlier one", "",
       world("PROTO P [\n  field MFNode a Shape { geometry DEF B Box { size 1 2 3 } }\n"
             "  field MFNode b Shape { geometry USE B }\n"
             "] { Group { children [ Transform { children IS a } Transform { children IS b } ] } }\nP {}\n"),
       {{4, "USE of 'B' inside a PROTO names a node defined outside that scope"}},
       [](const SceneGraph& g) {
         auto kids = root(g)->children();
         ASSERT_EQ(kids.size(), 2u);
         Node* box = geometry(kids[0]->children()[0]);
         EXPECT_EQ(floats(box, "size"), (std::vector<float>{1, 2, 3}));
         // The same Box object appears under both Transforms, so the USE in the default of `b`
         // reached the DEF in the default of `a` and did not copy it.
         EXPECT_EQ(geometry(kids[1]->children()[0]), box);
       }},
      {"a PROTO body without a node: its instances are empty", "",
       world("PROTO Empty [ field SFFloat x 1 ] { }\nGroup { children [ Empty { x 2 } Shape {} ] }\n"),
       {{2, "PROTO 'Empty' has no node in its body: its instances are empty"}},
       [](const SceneGraph& g) {
         auto kids = root(g)->children();
         ASSERT_EQ(kids.size(), 2u);
         // The instance is not dropped from the list: it keeps its place under the name of its
         // PROTO, without children, and the Shape after it is still read.
         EXPECT_EQ(kids[0]->typeName(), "Empty");
         EXPECT_TRUE(kids[0]->children().empty());
         EXPECT_EQ(kids[1]->typeName(), "Shape");
       }},
      {"header without its encoding", "", "#VRML V2.0\n" + kBox, {{1, "header '#VRML V2.0' read as '#VRML V2.0 utf8'"}}, one_box(2)},
      {"header without the V", "", "#VRML 2.0 utf8\n" + kBox, {{1, "header '#VRML 2.0 utf8' read as"}}, one_box(2)},
      {"header without blanks", "", "#VRMLV2.0utf8\n" + kBox, {{1, "'#VRMLV2.0utf8'"}}, one_box(2)},
      {"header in capitals", "", "#VRML V2.0 UTF8\n" + kBox, {{1, "'#VRML V2.0 UTF8'"}}, one_box(2)},
      {"header with utf-8", "", "#VRML V2.0 utf-8\r\n" + kBox, {{1, "'#VRML V2.0 utf-8'"}}, one_box(2)},
      {"header after blank lines", "", "\n  \n#VRML V2.0 utf8\n" + kBox,
       {{3, "header '#VRML V2.0 utf8' on line 3 read as"}}, one_box(4)},
      {"header after a comment line", "", "#\n#VRML V2.0 utf8\n" + kBox, {{2, "on line 2"}}, one_box(3)},
      {"header after a comment line, CR LF line ends", "", "# a comment\r\n#VRML V2.0 utf8\r\n" + kBox,
       {{2, "header '#VRML V2.0 utf8' on line 2 read as"}}, one_box(3)},
      {"indented header", "", "  \t#VRML V2.0 utf8\n" + kBox, {{1, "header '#VRML V2.0 utf8' read as"}}, one_box(2)},
      {"no header: a node first", "", kBox, {{1, "no '#VRML V2.0 utf8' header"}}, one_box(1)},
      {"no header: comments, then DEF", "", "# exported\n\nDEF S " + kBox, {{1, "no '#VRML V2.0 utf8' header"}},
       one_box(3)},
      {"X3D field types: one warning per type and file; an IS to a VRML97 type is ignored", "x3d_types.wrl", "",
       {{3, "X3D field type SFVec3d read by its X3D grammar"}, {4, "MFDouble"}, {5, "SFColorRGBA"}, {6, "MFBool"},
        {7, "SFMatrix3f"}, {8, "MFVec2d"}, {9, "MFImage"},
        {12, "IS type mismatch: size is SFVec3f, s is SFVec3d: IS ignored"}},
       [](const SceneGraph& g) {
         Node* s = root(g);
         // Copies the values into a vector<double>, so that they can be compared with == to a
         // plain list. The fields of double precision are read this way.
         auto times = [&](const char* f) {
           auto v = s->getTimes(f);
           return std::vector<double>(v.begin(), v.end());
         };
         EXPECT_EQ(times("p"), (std::vector<double>{1, 2, 3.5}));
         // 1e300 is far beyond the largest float, about 3.4e38, so it comes back only if the value
         // was held as a double all the way.
         EXPECT_EQ(times("d"), (std::vector<double>{0.25, 1e300}));
         EXPECT_EQ(times("v"), (std::vector<double>{1, 2, 3, 4}));
         EXPECT_EQ(floats(s, "c"), (std::vector<float>{1, 0, 0, 0.5f}));
         EXPECT_EQ(floats(s, "m"), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
         EXPECT_EQ(ints(s, "b"), (std::vector<int32_t>{1, 0, 1}));
         // Images lie one after another in a flat list: width, height, number of components, then
         // width * height pixels. The first is 1 1 1 with one pixel, the second 2 1 3 with two,
         // nine numbers together.
         EXPECT_EQ(ints(s, "i"), (std::vector<int32_t>{1, 1, 1, 0xFF, 2, 1, 3, 0xFF0000, 0x00FF00}));
         // The field keeps the X3D type it was declared with, even though its values are read
         // through getTimes().
         EXPECT_EQ(s->fieldType("p"), vrml97::FieldType::SFVec3d);
         auto shapes = root(g, 1)->children();
         ASSERT_EQ(shapes.size(), 2u);
         EXPECT_EQ(floats(geometry(shapes[0]), "size"), (std::vector<float>{2, 2, 2}));  // IS ignored
         EXPECT_EQ(floats(geometry(shapes[1]), "size"), (std::vector<float>{4, 5, 6}));
       }},
      {"X3D access types for field kinds", "",
       world("PROTO P [ initializeOnly SFFloat r 2  inputOnly SFBool go  initializeOnly SFFloat h 1 ]\n"
             "  { Sphere { radius IS r } }\nShape { geometry P {} }\n"),
       {{2, "X3D access type initializeOnly read as field"}, {2, "X3D access type inputOnly read as eventIn"}},
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 2); }},
      {"IS naming a field the interface does not declare", "",
       world("PROTO P [ field SFFloat r 2 ] {\n  Sphere { radius IS size }\n}\nShape { geometry P { r 5 } }\n"),
       {{3, "'size' is not declared in the interface of P: IS ignored"}},
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 1); }},
      {"IS between fields of different types", "",
       world("PROTO P [ field SFBool r TRUE ] {\n  Sphere { radius IS r }\n}\nShape { geometry P {} }\n"),
       {{3, "IS type mismatch: radius is SFFloat, r is SFBool: IS ignored"}},
       [](const SceneGraph& g) { EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 1); }},
      {"values given to events of a PROTO instance", "",
       world("PROTO P [ eventIn SFBool go  field SFFloat r 1  exposedField SFColor c 1 0 0 ] {\n"
             "  Shape { appearance Appearance { material Material { diffuseColor IS c } }\n"
             "          geometry Sphere { radius IS r } }\n}\n"
             "P {\n  go TRUE\n  set_c 0 1 0\n  r 3\n}\n"),
       {{7, "eventIn 'go' of P cannot take a value: ignored"}, {8, "eventIn 'set_c' of P cannot take a value"}},
       [](const SceneGraph& g) {
         EXPECT_FLOAT_EQ(geometry(root(g))->getFloat("radius"), 3);
         // Still the default of `c`, not the 0 1 0 given to `set_c`. All three numbers of the
         // refused value have to be skipped, or the `r 3` after it would not be read.
         EXPECT_EQ(floats(material(root(g)), "diffuseColor"), (std::vector<float>{1, 0, 0}));
       }},
      {"nan and inf where numbers belong: 0, one warning per field value", "nonnumbers.wrl", "",
       {{3, "'-nan' is not a number: read as 0 (5 in this value)"}, {6, "'nan(ind)' is not a number: read as 0"},
        {7, "'-inf'"}},
       [](const SceneGraph& g) {
         Node* normal = geometry(root(g))->firstChildOfType("Normal");
         // A non-number becomes 0 in its own place and is not left out, so the list keeps its nine
         // numbers and the vectors after it do not shift.
         EXPECT_EQ(floats(normal, "vector"), (std::vector<float>{0, 1, 0, 0, 0, 1, 0, 0, 0}));
         EXPECT_EQ(floats(root(g, 1), "translation"), (std::vector<float>{1, 0, 3}));
         // Exactly 0, so the replacement was stored and the field was not left at a default.
         EXPECT_EQ(geometry(root(g, 2))->getFloat("radius"), 0.0f);
       }},
      {"non-numbers in the list of an unknown field are skipped with it", "",
       world("Fog { shine [ 1 nan -inf ] color 1 0 0 }\n"),
       {{2, "unknown field 'shine' in Fog: skipped"}},
       [](const SceneGraph& g) { EXPECT_EQ(floats(root(g), "color"), (std::vector<float>{1, 0, 0})); }},
      {"control bytes of the world are quoted escaped", "", world("Inline { url \"a\x01\x1b[1m.wrl\" }\n"),
       {{2, "none of its urls could be loaded ('a\\x01\\x1b[1m.wrl')"}},
       [](const SceneGraph& g) { EXPECT_TRUE(root(g)->children().empty()); }},
      {"a long url is quoted in part, a long list by its first eight", "",
       world("Inline { url \"" + std::string(5000, 'u') + "\" }\nInline { url [ " + numbered_urls(20) + "] }\n"),
       {{2, "none of its urls could be loaded ('" + std::string(240, 'u') + "...')"},
        {3, "none of its urls could be loaded ('n0.wrl', 'n1.wrl', 'n2.wrl', 'n3.wrl', 'n4.wrl', 'n5.wrl', "
            "'n6.wrl', 'n7.wrl' and 12 more)"}},
       [](const SceneGraph& g) { EXPECT_TRUE(root(g)->children().empty()); }},
      {"TRUE and FALSE in lower case", "", world("Shape { geometry IndexedFaceSet {\n solid false ccw true } }\n"),
       {{3, "'false' read as FALSE"}, {3, "'true' read as TRUE"}},
       [](const SceneGraph& g) {
         // `solid` is TRUE by default, so FALSE here proves that the lower-case word was taken.
         // `ccw` is TRUE by default as well; for it the warning is the real evidence.
         EXPECT_FALSE(geometry(root(g))->getBool("solid"));
         EXPECT_TRUE(geometry(root(g))->getBool("ccw"));
       }},
      {"a byte-order mark after the header is white space", "", world("\xEF\xBB\xBF" + kBox),
       {{2, "byte-order mark after the header: read as white space"}}, one_box(2)},
      {"Ctrl-Z at the end", "", world(kBox + "\x1a"), {{3, "1 NUL or Ctrl-Z bytes at the end of the file: ignored"}},
       one_box(2)},
      {"NUL bytes padding the end", "", world(kBox) + bytes("\0\0\r\n\0"),
       {{3, "3 NUL or Ctrl-Z bytes at the end of the file: ignored"}}, one_box(2)},
  };
  // clang-format on
}

// Runs the rows one by one. A failed ASSERT_ in this body ends the whole test, so the rows after
// it are not tried; a failed EXPECT_ lets them run.
TEST(Tolerated, EachFaultIsOneWarningAtItsLineAndTheRestLoads) {
  for (const ToleratedCase& c : tolerated_cases()) {
    SCOPED_TRACE(c.name);
    // A new graph for each row, so that no warnings or nodes of the row before are counted.
    SceneGraph g;
    // The name given to the loader is also the one each warning must carry, so a world held in
    // memory needs one too.
    const std::string file = c.fixture.empty() ? "case.wrl" : fixture("tolerated/" + c.fixture);
    if (c.fixture.empty()) {
      ASSERT_TRUE(loads(g, c.text, file));
    } else {
      ASSERT_TRUE(loads_file(g, file));
    }
    // The warnings in full, shown when their number is wrong, since a count alone would not tell
    // which one is missing or extra.
    std::string all;
    for (const vrml97::Warning& w : g.warnings())
      all += std::to_string(w.line) + ": " + w.message + "\n";
    // Has to stop the test on a mismatch: the loop below indexes g.warnings() by the length of the
    // expected list.
    ASSERT_EQ(g.warnings().size(), c.warnings.size()) << all;
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      const vrml97::Warning& w = g.warnings()[i];
      EXPECT_EQ(w.file, file);
      EXPECT_EQ(w.line, c.warnings[i].first) << w.message;
      EXPECT_NE(w.message.find(c.warnings[i].second), std::string::npos) << w.message;
    }
    c.check(g);
  }
}

}  // namespace

// The 54 standard node types and the defaults the importer relies on (ISO/IEC 14772-1 clause 6).
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::Node;
using vrml97::SceneGraph;

// Loads worlds whose nodes have empty braces, so the values read back come from the library's own
// node table and not from the text. Each test parses into a new SceneGraph, takes nodes from
// rootNodes() in the order they were written, and reads fields by name. The loads sit in
// ASSERT_TRUE because the lines after them index the root nodes. This array serves twice, as the
// text to parse and as the type name expected at the same index, so the order of its entries is
// free but must be shared by both uses.
const char* const kStandardTypes[] = {
    "Anchor",
    "Appearance",
    "AudioClip",
    "Background",
    "Billboard",
    "Box",
    "Collision",
    "Color",
    "ColorInterpolator",
    "Cone",
    "Coordinate",
    "CoordinateInterpolator",
    "Cylinder",
    "CylinderSensor",
    "DirectionalLight",
    "ElevationGrid",
    "Extrusion",
    "Fog",
    "FontStyle",
    "Group",
    "ImageTexture",
    "IndexedFaceSet",
    "IndexedLineSet",
    "Inline",
    "LOD",
    "Material",
    "MovieTexture",
    "NavigationInfo",
    "Normal",
    "NormalInterpolator",
    "OrientationInterpolator",
    "PixelTexture",
    "PlaneSensor",
    "PointLight",
    "PointSet",
    "PositionInterpolator",
    "ProximitySensor",
    "ScalarInterpolator",
    "Script",
    "Shape",
    "Sound",
    "Sphere",
    "SphereSensor",
    "SpotLight",
    "Switch",
    "Text",
    "TextureCoordinate",
    "TextureTransform",
    "TimeSensor",
    "TouchSensor",
    "Transform",
    "Viewpoint",
    "VisibilitySensor",
    "WorldInfo",
};

TEST(NodeTable, AllFiftyFourTypesAreKnown) {
  // The array's size in bytes over the size of one pointer gives the number of names. Adding or
  // dropping one stops the build here, before the literal 54 in the size check and in the loop can
  // disagree with the array.
  static_assert(sizeof kStandardTypes / sizeof kStandardTypes[0] == 54);
  std::string text = "#VRML V2.0 utf8\n";
  for (const char* t : kStandardTypes) text += std::string(t) + " {}\n";
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  // Fatal on a mismatch, because the loop below reads indices 0 to 53 without looking at the size
  // again.
  ASSERT_EQ(g.rootNodes().size(), 54u);
  for (size_t i = 0; i < 54; ++i) EXPECT_EQ(g.rootNodes()[i]->typeName(), kStandardTypes[i]);
  // Material or Coordinate, for example, belongs in a field of another node and not at the root.
  // Such nodes must still load and be kept, so a warning about their place is accepted, while one
  // on another subject lacks this phrase and fails.
  for (const vrml97::Warning& w : g.warnings())  // only the class check may speak
    EXPECT_NE(w.message.find("is not a child node"), std::string::npos) << w.message;
}

// One expected default, with the numbers laid end to end whatever the field's type: a colour takes
// three, a rotation four (axis, then angle), and the five 2D points of the Extrusion crossSection
// ten. An empty vector expects an empty list, as for the LOD range.
struct DefaultCase {
  const char* type;
  const char* field;
  std::vector<float> floats;  // for float-based fields
};

// The vectors are compared with ==, without a tolerance, so a literal such as 0.785398f must round
// to the very float the node table holds.
TEST(NodeTable, FloatDefaults) {
  // clang-format off
  const DefaultCase cases[] = {
      {"Material", "diffuseColor", {0.8f, 0.8f, 0.8f}},
      {"Material", "ambientIntensity", {0.2f}},
      {"Material", "emissiveColor", {0, 0, 0}},
      {"Material", "specularColor", {0, 0, 0}},
      {"Material", "shininess", {0.2f}},
      {"Material", "transparency", {0}},
      {"Box", "size", {2, 2, 2}},
      {"Cone", "bottomRadius", {1}},
      {"Cone", "height", {2}},
      {"Cylinder", "radius", {1}},
      {"Cylinder", "height", {2}},
      {"Sphere", "radius", {1}},
      {"Transform", "translation", {0, 0, 0}},
      {"Transform", "rotation", {0, 0, 1, 0}},
      {"Transform", "scale", {1, 1, 1}},
      {"Transform", "scaleOrientation", {0, 0, 1, 0}},
      {"Transform", "center", {0, 0, 0}},
      {"Transform", "bboxSize", {-1, -1, -1}},
      {"Billboard", "axisOfRotation", {0, 1, 0}},
      {"LOD", "range", {}},
      {"LOD", "center", {0, 0, 0}},
      {"IndexedFaceSet", "creaseAngle", {0}},
      {"Viewpoint", "position", {0, 0, 10}},
      {"Viewpoint", "orientation", {0, 0, 1, 0}},
      {"Viewpoint", "fieldOfView", {0.785398f}},
      {"NavigationInfo", "avatarSize", {0.25f, 1.6f, 0.75f}},
      {"NavigationInfo", "speed", {1}},
      {"Background", "skyColor", {0, 0, 0}},
      {"DirectionalLight", "direction", {0, 0, -1}},
      {"PointLight", "attenuation", {1, 0, 0}},
      {"PointLight", "radius", {100}},
      {"SpotLight", "beamWidth", {1.570796f}},
      {"SpotLight", "cutOffAngle", {0.785398f}},
      {"Extrusion", "crossSection", {1, 1, 1, -1, -1, -1, -1, 1, 1, 1}},
      {"Extrusion", "spine", {0, 0, 0, 0, 1, 0}},
      {"Extrusion", "scale", {1, 1}},
      {"Extrusion", "orientation", {0, 0, 1, 0}},
      {"ElevationGrid", "xSpacing", {1}},
      {"TextureTransform", "scale", {1, 1}},
      {"TextureTransform", "center", {0, 0}},
      {"PlaneSensor", "maxPosition", {-1, -1}},
      {"CylinderSensor", "diskAngle", {0.262f}},
      {"CylinderSensor", "maxAngle", {-1}},
      {"SphereSensor", "offset", {0, 1, 0, 0}},
      {"Sound", "direction", {0, 0, 1}},
      {"Sound", "maxBack", {10}},
      {"AudioClip", "pitch", {1}},
      {"FontStyle", "size", {1}},
      {"Fog", "color", {1, 1, 1}},
  };
  // clang-format on
  for (const DefaultCase& c : cases) {
    SceneGraph g;
    ASSERT_TRUE(loads(g, world(std::string(c.type) + " {}")));
    Node* n = g.rootNodes()[0];
    EXPECT_TRUE(n->hasField(c.field)) << c.type << "." << c.field;
    // The field is known but was not written in the text, which is what makes the value compared
    // next a default.
    EXPECT_FALSE(n->isFieldGiven(c.field));
    EXPECT_EQ(floats(n, c.field), c.floats) << c.type << "." << c.field;
  }
}

TEST(NodeTable, OtherDefaults) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("IndexedFaceSet {} Switch {} ImageTexture {} PixelTexture {} "
                             "NavigationInfo {} FontStyle {} Fog {} TimeSensor {} Cone {} "
                             "Collision {} ElevationGrid {} Cylinder {}")));
  // The indices follow the text above: 0 is IndexedFaceSet, 1 Switch, and so on to 11, Cylinder. A
  // node inserted in the middle shifts all the checks after it, so add new ones at the end.
  auto r = g.rootNodes();
  for (const char* f : {"ccw", "solid", "convex", "colorPerVertex", "normalPerVertex"})
    EXPECT_TRUE(r[0]->getBool(f)) << f;
  for (const char* f : {"coordIndex", "colorIndex", "normalIndex", "texCoordIndex"})
    EXPECT_TRUE(r[0]->getInt32s(f).empty()) << f;
  EXPECT_TRUE(r[0]->children().empty());
  // -1 selects no child, so an empty Switch shows nothing; 0 would mean the first child.
  EXPECT_EQ(r[1]->getInt32("whichChoice"), -1);
  EXPECT_TRUE(r[2]->getBool("repeatS"));
  EXPECT_TRUE(r[2]->getBool("repeatT"));
  EXPECT_TRUE(r[2]->getStrings("url").empty());
  // Width, height and number of components, all zero: an image without pixels.
  EXPECT_EQ(ints(r[3], "image"), (std::vector<int32_t>{0, 0, 0}));
  // Fatal, since both entries are read next. Their order counts too, as the list runs from the
  // most to the least preferred type.
  ASSERT_EQ(r[4]->getStrings("type").size(), 2u);
  EXPECT_EQ(r[4]->getStrings("type")[0], "WALK");
  EXPECT_EQ(r[4]->getStrings("type")[1], "ANY");
  EXPECT_TRUE(r[4]->getBool("headlight"));
  EXPECT_EQ(r[5]->getStrings("family")[0], "SERIF");
  EXPECT_EQ(r[5]->getStrings("justify")[0], "BEGIN");
  EXPECT_EQ(r[5]->getStrings("style")[0], "PLAIN");
  EXPECT_EQ(r[6]->getStrings("fogType")[0], "LINEAR");
  EXPECT_DOUBLE_EQ(r[7]->getTime("cycleInterval"), 1.0);
  EXPECT_FALSE(r[7]->getBool("loop"));
  EXPECT_TRUE(r[8]->getBool("side"));
  EXPECT_TRUE(r[8]->getBool("bottom"));
  EXPECT_TRUE(r[9]->getBool("collide"));
  EXPECT_EQ(r[10]->getInt32("xDimension"), 0);
  EXPECT_TRUE(r[11]->getBool("top"));
}

// fraction_changed is an eventOut and addChildren an eventIn. Both names must be found by
// hasField, yet they store nothing, so reading them gives the zero or the empty list of their
// type.
TEST(NodeTable, EventsAreNotValues) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("TimeSensor {} Transform {}")));
  Node* t = g.rootNodes()[0];
  EXPECT_TRUE(t->hasField("fraction_changed"));
  EXPECT_EQ(t->getFloat("fraction_changed"), 0.0f);
  EXPECT_TRUE(g.rootNodes()[1]->hasField("addChildren"));
  EXPECT_TRUE(g.rootNodes()[1]->getNodes("addChildren").empty());
}

}  // namespace

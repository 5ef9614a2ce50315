// The 54 standard node types of ISO/IEC 14772-1:1997 clause 6, written as their interface
// declarations. A line at the margin names a type (`child` marks the types allowed among a
// grouping node's children); indented lines declare its fields and events with their
// defaults. A `*` after a field name lists its nodes among Node::children().
#include <span>
#include <unordered_map>

#include "model.h"
#include "number_scan.h"

namespace vrml97::detail {
namespace {

constexpr const char* kTable = R"(
Anchor child
  eventIn      MFNode     addChildren
  eventIn      MFNode     removeChildren
  exposedField MFNode     children*        []
  exposedField SFString   description      ""
  exposedField MFString   parameter        []
  exposedField MFString   url              []
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
Appearance
  exposedField SFNode     material*        NULL
  exposedField SFNode     texture*         NULL
  exposedField SFNode     textureTransform* NULL
AudioClip
  exposedField SFString   description      ""
  exposedField SFBool     loop             FALSE
  exposedField SFFloat    pitch            1.0
  exposedField SFTime     startTime        0
  exposedField SFTime     stopTime         0
  exposedField MFString   url              []
  eventOut     SFTime     duration_changed
  eventOut     SFBool     isActive
Background child
  eventIn      SFBool     set_bind
  exposedField MFFloat    groundAngle      []
  exposedField MFColor    groundColor      []
  exposedField MFString   backUrl          []
  exposedField MFString   bottomUrl        []
  exposedField MFString   frontUrl         []
  exposedField MFString   leftUrl          []
  exposedField MFString   rightUrl         []
  exposedField MFString   topUrl           []
  exposedField MFFloat    skyAngle         []
  exposedField MFColor    skyColor         0 0 0
  eventOut     SFBool     isBound
Billboard child
  eventIn      MFNode     addChildren
  eventIn      MFNode     removeChildren
  exposedField SFVec3f    axisOfRotation   0 1 0
  exposedField MFNode     children*        []
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
Box
  field        SFVec3f    size             2 2 2
Collision child
  eventIn      MFNode     addChildren
  eventIn      MFNode     removeChildren
  exposedField MFNode     children*        []
  exposedField SFBool     collide          TRUE
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
  field        SFNode     proxy            NULL
  eventOut     SFTime     collideTime
Color
  exposedField MFColor    color            []
ColorInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFColor    keyValue         []
  eventOut     SFColor    value_changed
Cone
  field        SFFloat    bottomRadius     1
  field        SFFloat    height           2
  field        SFBool     side             TRUE
  field        SFBool     bottom           TRUE
Coordinate
  exposedField MFVec3f    point            []
CoordinateInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFVec3f    keyValue         []
  eventOut     MFVec3f    value_changed
Cylinder
  field        SFBool     bottom           TRUE
  field        SFFloat    height           2
  field        SFFloat    radius           1
  field        SFBool     side             TRUE
  field        SFBool     top              TRUE
CylinderSensor child
  exposedField SFBool     autoOffset       TRUE
  exposedField SFFloat    diskAngle        0.262
  exposedField SFBool     enabled          TRUE
  exposedField SFFloat    maxAngle         -1
  exposedField SFFloat    minAngle         0
  exposedField SFFloat    offset           0
  eventOut     SFBool     isActive
  eventOut     SFRotation rotation_changed
  eventOut     SFVec3f    trackPoint_changed
DirectionalLight child
  exposedField SFFloat    ambientIntensity 0
  exposedField SFColor    color            1 1 1
  exposedField SFVec3f    direction        0 0 -1
  exposedField SFFloat    intensity        1
  exposedField SFBool     on               TRUE
ElevationGrid
  eventIn      MFFloat    set_height
  exposedField SFNode     color*           NULL
  exposedField SFNode     normal*          NULL
  exposedField SFNode     texCoord*        NULL
  field        MFFloat    height           []
  field        SFBool     ccw              TRUE
  field        SFBool     colorPerVertex   TRUE
  field        SFFloat    creaseAngle      0
  field        SFBool     normalPerVertex  TRUE
  field        SFBool     solid            TRUE
  field        SFInt32    xDimension       0
  field        SFFloat    xSpacing         1.0
  field        SFInt32    zDimension       0
  field        SFFloat    zSpacing         1.0
Extrusion
  eventIn      MFVec2f    set_crossSection
  eventIn      MFRotation set_orientation
  eventIn      MFVec2f    set_scale
  eventIn      MFVec3f    set_spine
  field        SFBool     beginCap         TRUE
  field        SFBool     ccw              TRUE
  field        SFBool     convex           TRUE
  field        SFFloat    creaseAngle      0
  field        MFVec2f    crossSection     [ 1 1, 1 -1, -1 -1, -1 1, 1 1 ]
  field        SFBool     endCap           TRUE
  field        MFRotation orientation      0 0 1 0
  field        MFVec2f    scale            1 1
  field        SFBool     solid            TRUE
  field        MFVec3f    spine            [ 0 0 0, 0 1 0 ]
Fog child
  exposedField SFColor    color            1 1 1
  exposedField SFString   fogType          "LINEAR"
  exposedField SFFloat    visibilityRange  0
  eventIn      SFBool     set_bind
  eventOut     SFBool     isBound
FontStyle
  field        MFString   family           "SERIF"
  field        SFBool     horizontal       TRUE
  field        MFString   justify          "BEGIN"
  field        SFString   language         ""
  field        SFBool     leftToRight      TRUE
  field        SFFloat    size             1.0
  field        SFFloat    spacing          1.0
  field        SFString   style            "PLAIN"
  field        SFBool     topToBottom      TRUE
Group child
  eventIn      MFNode     addChildren
  eventIn      MFNode     removeChildren
  exposedField MFNode     children*        []
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
ImageTexture
  exposedField MFString   url              []
  field        SFBool     repeatS          TRUE
  field        SFBool     repeatT          TRUE
IndexedFaceSet
  eventIn      MFInt32    set_colorIndex
  eventIn      MFInt32    set_coordIndex
  eventIn      MFInt32    set_normalIndex
  eventIn      MFInt32    set_texCoordIndex
  exposedField SFNode     color*           NULL
  exposedField SFNode     coord*           NULL
  exposedField SFNode     normal*          NULL
  exposedField SFNode     texCoord*        NULL
  field        SFBool     ccw              TRUE
  field        MFInt32    colorIndex       []
  field        SFBool     colorPerVertex   TRUE
  field        SFBool     convex           TRUE
  field        MFInt32    coordIndex       []
  field        SFFloat    creaseAngle      0
  field        MFInt32    normalIndex      []
  field        SFBool     normalPerVertex  TRUE
  field        SFBool     solid            TRUE
  field        MFInt32    texCoordIndex    []
IndexedLineSet
  eventIn      MFInt32    set_colorIndex
  eventIn      MFInt32    set_coordIndex
  exposedField SFNode     color*           NULL
  exposedField SFNode     coord*           NULL
  field        MFInt32    colorIndex       []
  field        SFBool     colorPerVertex   TRUE
  field        MFInt32    coordIndex       []
Inline child
  exposedField MFString   url              []
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
LOD child
  exposedField MFNode     level*           []
  field        SFVec3f    center           0 0 0
  field        MFFloat    range            []
Material
  exposedField SFFloat    ambientIntensity 0.2
  exposedField SFColor    diffuseColor     0.8 0.8 0.8
  exposedField SFColor    emissiveColor    0 0 0
  exposedField SFFloat    shininess        0.2
  exposedField SFColor    specularColor    0 0 0
  exposedField SFFloat    transparency     0
MovieTexture
  exposedField SFBool     loop             FALSE
  exposedField SFFloat    speed            1.0
  exposedField SFTime     startTime        0
  exposedField SFTime     stopTime         0
  exposedField MFString   url              []
  field        SFBool     repeatS          TRUE
  field        SFBool     repeatT          TRUE
  eventOut     SFTime     duration_changed
  eventOut     SFBool     isActive
NavigationInfo child
  eventIn      SFBool     set_bind
  exposedField MFFloat    avatarSize       [ 0.25, 1.6, 0.75 ]
  exposedField SFBool     headlight        TRUE
  exposedField SFFloat    speed            1.0
  exposedField MFString   type             [ "WALK", "ANY" ]
  exposedField SFFloat    visibilityLimit  0.0
  eventOut     SFBool     isBound
Normal
  exposedField MFVec3f    vector           []
NormalInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFVec3f    keyValue         []
  eventOut     MFVec3f    value_changed
OrientationInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFRotation keyValue         []
  eventOut     SFRotation value_changed
PixelTexture
  exposedField SFImage    image            0 0 0
  field        SFBool     repeatS          TRUE
  field        SFBool     repeatT          TRUE
PlaneSensor child
  exposedField SFBool     autoOffset       TRUE
  exposedField SFBool     enabled          TRUE
  exposedField SFVec2f    maxPosition      -1 -1
  exposedField SFVec2f    minPosition      0 0
  exposedField SFVec3f    offset           0 0 0
  eventOut     SFBool     isActive
  eventOut     SFVec3f    trackPoint_changed
  eventOut     SFVec3f    translation_changed
PointLight child
  exposedField SFFloat    ambientIntensity 0
  exposedField SFVec3f    attenuation      1 0 0
  exposedField SFColor    color            1 1 1
  exposedField SFFloat    intensity        1
  exposedField SFVec3f    location         0 0 0
  exposedField SFBool     on               TRUE
  exposedField SFFloat    radius           100
PointSet
  exposedField SFNode     color*           NULL
  exposedField SFNode     coord*           NULL
PositionInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFVec3f    keyValue         []
  eventOut     SFVec3f    value_changed
ProximitySensor child
  exposedField SFVec3f    center           0 0 0
  exposedField SFVec3f    size             0 0 0
  exposedField SFBool     enabled          TRUE
  eventOut     SFBool     isActive
  eventOut     SFVec3f    position_changed
  eventOut     SFRotation orientation_changed
  eventOut     SFTime     enterTime
  eventOut     SFTime     exitTime
ScalarInterpolator child
  eventIn      SFFloat    set_fraction
  exposedField MFFloat    key              []
  exposedField MFFloat    keyValue         []
  eventOut     SFFloat    value_changed
Script child
  exposedField MFString   url              []
  field        SFBool     directOutput     FALSE
  field        SFBool     mustEvaluate     FALSE
Shape child
  exposedField SFNode     appearance*      NULL
  exposedField SFNode     geometry*        NULL
Sound child
  exposedField SFVec3f    direction        0 0 1
  exposedField SFFloat    intensity        1
  exposedField SFVec3f    location         0 0 0
  exposedField SFFloat    maxBack          10
  exposedField SFFloat    maxFront         10
  exposedField SFFloat    minBack          1
  exposedField SFFloat    minFront         1
  exposedField SFFloat    priority         0
  exposedField SFNode     source           NULL
  field        SFBool     spatialize       TRUE
Sphere
  field        SFFloat    radius           1
SphereSensor child
  exposedField SFBool     autoOffset       TRUE
  exposedField SFBool     enabled          TRUE
  exposedField SFRotation offset           0 1 0 0
  eventOut     SFBool     isActive
  eventOut     SFRotation rotation_changed
  eventOut     SFVec3f    trackPoint_changed
SpotLight child
  exposedField SFFloat    ambientIntensity 0
  exposedField SFVec3f    attenuation      1 0 0
  exposedField SFFloat    beamWidth        1.570796
  exposedField SFColor    color            1 1 1
  exposedField SFFloat    cutOffAngle      0.785398
  exposedField SFVec3f    direction        0 0 -1
  exposedField SFFloat    intensity        1
  exposedField SFVec3f    location         0 0 0
  exposedField SFBool     on               TRUE
  exposedField SFFloat    radius           100
Switch child
  exposedField MFNode     choice*          []
  exposedField SFInt32    whichChoice      -1
Text
  exposedField MFString   string           []
  exposedField SFNode     fontStyle*       NULL
  exposedField MFFloat    length           []
  exposedField SFFloat    maxExtent        0.0
TextureCoordinate
  exposedField MFVec2f    point            []
TextureTransform
  exposedField SFVec2f    center           0 0
  exposedField SFFloat    rotation         0
  exposedField SFVec2f    scale            1 1
  exposedField SFVec2f    translation      0 0
TimeSensor child
  exposedField SFTime     cycleInterval    1
  exposedField SFBool     enabled          TRUE
  exposedField SFBool     loop             FALSE
  exposedField SFTime     startTime        0
  exposedField SFTime     stopTime         0
  eventOut     SFTime     cycleTime
  eventOut     SFFloat    fraction_changed
  eventOut     SFBool     isActive
  eventOut     SFTime     time
TouchSensor child
  exposedField SFBool     enabled          TRUE
  eventOut     SFVec3f    hitNormal_changed
  eventOut     SFVec3f    hitPoint_changed
  eventOut     SFVec2f    hitTexCoord_changed
  eventOut     SFBool     isActive
  eventOut     SFBool     isOver
  eventOut     SFTime     touchTime
Transform child
  eventIn      MFNode     addChildren
  eventIn      MFNode     removeChildren
  exposedField SFVec3f    center           0 0 0
  exposedField MFNode     children*        []
  exposedField SFRotation rotation         0 0 1 0
  exposedField SFVec3f    scale            1 1 1
  exposedField SFRotation scaleOrientation 0 0 1 0
  exposedField SFVec3f    translation      0 0 0
  field        SFVec3f    bboxCenter       0 0 0
  field        SFVec3f    bboxSize         -1 -1 -1
Viewpoint child
  eventIn      SFBool     set_bind
  exposedField SFFloat    fieldOfView      0.785398
  exposedField SFBool     jump             TRUE
  exposedField SFRotation orientation      0 0 1 0
  exposedField SFVec3f    position         0 0 10
  field        SFString   description      ""
  eventOut     SFTime     bindTime
  eventOut     SFBool     isBound
VisibilitySensor child
  exposedField SFVec3f    center           0 0 0
  exposedField SFBool     enabled          TRUE
  exposedField SFVec3f    size             0 0 0
  eventOut     SFTime     enterTime
  eventOut     SFTime     exitTime
  eventOut     SFBool     isActive
WorldInfo child
  field        MFString   info             []
  field        SFString   title            ""
)";

// Splits one table line into words; a quoted string is one word (quotes kept).
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == ',' || line[i] == '[' || line[i] == ']') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (line[i] == '"') {
      while (j < line.size() && line[j] != '"') ++j;
      ++j;
    } else {
      while (j < line.size() && line[j] != ' ' && line[j] != ',' && line[j] != ']') ++j;
    }
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool parse_kind(std::string_view w, FieldKind& k) {
  for (FieldKind c : {FieldKind::field, FieldKind::exposedField, FieldKind::eventIn,
                      FieldKind::eventOut}) {
    if (w == field_kind_name(c)) {
      k = c;
      return true;
    }
  }
  return false;
}

// Reads the default value words of one declaration into `out`; false if they do not fit.
bool parse_default(FieldType type, std::span<const std::string_view> words, Value& out) {
  auto to_float = [](std::string_view w, float& f) {
    const char* end;
    std::string s = std::string(w);
    return scan_float(s.c_str(), end, f) == ScanResult::ok && end == s.c_str() + w.size();
  };
  switch (type) {
    case FieldType::SFBool:
      if (words.size() != 1 || (words[0] != "TRUE" && words[0] != "FALSE")) return false;
      out = words[0] == "TRUE";
      return true;
    case FieldType::SFInt32: {
      int32_t v;
      const char* end;
      std::string s = std::string(words.empty() ? "" : words[0]);
      if (words.size() != 1 || scan_int32(s.c_str(), end, v) != ScanResult::ok) return false;
      out = v;
      return true;
    }
    case FieldType::SFFloat: {
      float f;
      if (words.size() != 1 || !to_float(words[0], f)) return false;
      out = f;
      return true;
    }
    case FieldType::SFTime: {
      float f;
      if (words.size() != 1 || !to_float(words[0], f)) return false;
      out = double(f);
      return true;
    }
    case FieldType::SFColor:
    case FieldType::SFVec2f:
    case FieldType::SFVec3f:
    case FieldType::SFRotation: {
      Vec4 v;
      if (words.size() != static_cast<size_t>(float_arity(type))) return false;
      for (size_t i = 0; i < words.size(); ++i)
        if (!to_float(words[i], v.v[i])) return false;
      out = v;
      return true;
    }
    case FieldType::SFImage: {
      PodArray<int32_t> a;
      for (std::string_view w : words) {
        int32_t v;
        const char* end;
        std::string s = std::string(w);
        if (scan_int32(s.c_str(), end, v) != ScanResult::ok) return false;
        a.push_back(v);
      }
      out = std::move(a);
      return true;
    }
    case FieldType::SFNode:
    case FieldType::MFNode:
      if (!(words.empty() || (words.size() == 1 && words[0] == "NULL"))) return false;
      out = std::vector<Node*>{};
      return true;
    case FieldType::SFString:
    case FieldType::MFString: {
      std::vector<std::string> strings;
      for (std::string_view w : words) {
        if (w.size() < 2 || w.front() != '"' || w.back() != '"') return false;
        strings.emplace_back(w.substr(1, w.size() - 2));
      }
      if (type == FieldType::SFString && strings.size() != 1) return false;
      out = std::move(strings);
      return true;
    }
    case FieldType::MFFloat:
    case FieldType::MFColor:
    case FieldType::MFVec2f:
    case FieldType::MFVec3f:
    case FieldType::MFRotation: {
      PodArray<float> a;
      for (std::string_view w : words) {
        float f;
        if (!to_float(w, f)) return false;
        a.push_back(f);
      }
      if (a.size() % static_cast<size_t>(float_arity(type)) != 0) return false;
      out = std::move(a);
      return true;
    }
    case FieldType::MFInt32:
      if (!words.empty()) return false;
      out = PodArray<int32_t>{};
      return true;
    case FieldType::MFTime:
      if (!words.empty()) return false;
      out = PodArray<double>{};
      return true;
    default:  // the X3D types: no standard node has them
      return false;
  }
}

struct Table {
  std::deque<NodeType> types;
  std::unordered_map<std::string_view, const NodeType*> by_name;
  bool ok = true;
};

Table build_table() {
  Table t;
  NodeType* current = nullptr;
  std::string_view text(kTable);
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty()) continue;
    std::vector<std::string_view> words = split_words(line);
    if (line[0] != ' ') {
      current = &t.types.emplace_back(std::string(words[0]));
      current->child_node = words.size() > 1 && words[1] == "child";
      current->is_script = words[0] == "Script";
      t.by_name.emplace(current->name(), current);
      continue;
    }
    FieldDecl d;
    if (current == nullptr || words.size() < 3 || !parse_kind(words[0], d.kind) ||
        !field_type_from_name(words[1], d.type)) {
      t.ok = false;
      continue;
    }
    std::string_view name = words[2];
    d.scene_child = name.back() == '*';
    if (d.scene_child) name.remove_suffix(1);
    d.name = std::string(name);
    bool is_event = d.kind == FieldKind::eventIn || d.kind == FieldKind::eventOut;
    std::span<const std::string_view> rest(words.data() + 3, words.size() - 3);
    if (is_event ? !rest.empty() : !parse_default(d.type, rest, d.initial)) t.ok = false;
    if (!current->add(std::move(d))) t.ok = false;
  }
  if (t.types.size() != 54) t.ok = false;
  return t;
}

const Table& table() {
  static const Table t = build_table();
  return t;
}

}  // namespace

const NodeType* standard_node_type(std::string_view name) {
  const Table& t = table();
  auto it = t.by_name.find(name);
  return it == t.by_name.end() ? nullptr : it->second;
}

std::vector<const NodeType*> standard_node_types() {
  std::vector<const NodeType*> v;
  for (const NodeType& t : table().types) v.push_back(&t);
  return v;
}

bool standard_table_ok() { return table().ok; }

}  // namespace vrml97::detail

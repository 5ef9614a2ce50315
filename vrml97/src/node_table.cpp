// The 54 standard node types of ISO/IEC 14772-1:1997 clause 6, written as their interface
// declarations and read once per process with the kit's own lexer and value reader. A type
// name starts each type (`child` after it marks the types allowed among a grouping node's
// children); its fields and events follow as declarations with their defaults, written as a
// world writes values. A `*` after a field name lists its nodes among Node::children().
#include <optional>
#include <unordered_map>

#include "byte_source.h"
#include "lexer.h"
#include "memory_account.h"
#include "model.h"
#include "value_reader.h"

namespace vrml97::detail {
namespace {

// Turns a text table into the NodeType objects that name lookups hand out. The first lookup makes
// table() run build_table, which walks the text word by word: a field kind word passes the
// declaration to read_declaration, which adds it to the current type, and another word starts a
// new type. The types stay where they were made and are indexed by views of their own names, so
// the pointers handed out hold as long as the static table does. Text that does not read as
// expected clears a flag instead of reaching the caller as a ParseFailure, so a null lookup alone
// does not tell an unknown name from a broken table.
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

// The parsed table: the types themselves, an index into them, and whether the text was read whole.
// After a failure it still holds the types made up to that point, the last perhaps without all its
// fields.
struct Table {
  // A deque, because adding at its end leaves the earlier elements where they are. The index, the
  // pointer to the current type and the pointers given to callers all rely on that; a NodeType can
  // be neither copied nor moved.
  std::deque<NodeType> types;
  // The keys are views of the names held by the elements of `types`, so an entry is good only
  // while its type lives.
  std::unordered_map<std::string_view, const NodeType*> by_name;
  // Starts true and is only ever cleared: by a word missing where one is due, a declaration that
  // does not read, a ParseFailure, or a wrong count of types at the end.
  bool ok = true;
};

// One indented line of the table after its kind word: type, name (with its `*`), and for a
// field its default, read by the value reader as a file's value is. False when it does not
// read as a declaration.
bool read_declaration(Lexer& lex, ValueReader& values, FieldKind kind, NodeType& type) {
  // The type and kind have no initial values of their own and are set below before the declaration
  // is added; `initial` starts as monostate, which is what an event keeps.
  FieldDecl d;
  d.kind = kind;
  lex.skip_space();
  // read_word is called only once a word is known to be there, here and again before the name.
  if (!lex.at_word()) return false;
  const std::optional<FieldType> field_type = field_type_from_name(lex.read_word());
  // Stops before the name is read: without a known type there is no telling how to read the
  // default that follows.
  if (!field_type) return false;
  d.type = *field_type;
  lex.skip_space();
  if (!lex.at_word()) return false;
  std::string_view name = lex.read_word();
  // The mark comes as the last character of the word itself: `children*` gives the name `children`
  // with scene_child set. Collision's `proxy` and Sound's `source` have no mark, so their nodes
  // stay out of children() though they are SFNode fields.
  d.scene_child = name.back() == '*';
  // The mark must go before the name is stored, or a lookup of `children` would not match.
  if (d.scene_child) name.remove_suffix(1);
  d.name = std::string(name);
  // Events have no default in the table. Their value stays monostate, and the next word read is
  // already the start of the next declaration or type.
  if (!is_event(kind)) {
    // The only node defaults are none: NULL and [].
    if (d.type == FieldType::SFNode) {
      // Node defaults are matched here word for word and do not go through the value reader. Any
      // other word after an SFNode field makes the whole declaration fail.
      if (!lex.accept_word("NULL")) return false;
      // An empty list, not monostate: the field then counts as having a value with no nodes in it,
      // whereas monostate would make it look like an event.
      d.initial = NodeList{};
    } else if (d.type == FieldType::MFNode) {
      // The brackets are taken one at a time, so space between them is a matter for the lexer. A
      // node written inside them is refused.
      if (!lex.accept('[') || !lex.accept(']')) return false;
      d.initial = NodeList{};
    } else {
      // No result is tested here: a ParseFailure thrown while reading passes through this function
      // to the catch in build_table. An array default may stand without brackets when it holds one
      // value, as in `skyColor 0 0 0`, or with them, as in Extrusion's `crossSection` with its
      // five points.
      values.read(d.type, d.initial);
    }
  }
  // A second declaration of the same name within one type is refused by add, and that ends the
  // reading of the table as a syntax error does.
  return type.add(std::move(d));
}

// Reads the whole text once and returns what it could make of it. The loop gives line breaks and
// indentation no meaning of their own: what a word is follows from whether it names a field kind.
Table build_table() {
  // Built once for the process, whichever load asks first: charged to none.
  const MemoryAccount::Aside aside;
  // Outside the try block, so that a failure part way still leaves a table to return, with its
  // flag cleared.
  Table t;
  try {
    Lexer lex(open_memory_source(kTable, 1), "the standard node table");
    // Shares the lexer with the loop below, so a default is read from just where the field's name
    // ended, and the loop goes on from where the default ends.
    ValueReader values(lex);
    // The type that declarations are added to; null until the first type name. It points into the
    // deque and is replaced at each new type.
    NodeType* current = nullptr;
    for (;;) {
      lex.skip_space();
      // The one way out of the loop that leaves `ok` as it was. It comes before the word test,
      // since the end of the text is no word either.
      if (lex.at_end()) break;
      // A number, bracket or string here means that the last declaration had more after it than
      // its type takes. Nothing below would consume it, so the loop has to stop.
      if (!lex.at_word()) {
        t.ok = false;
        break;
      }
      // A copy of its own, because the word is compared with "Script" after the lexer has moved on
      // to look for `child`.
      const std::string word(lex.read_word());
      // The kind word decides between the two sorts of entry. For `Color exposedField MFColor
      // color []`, `Color` is no kind and starts a type; `exposedField` is one, and
      // read_declaration takes the remaining three parts.
      if (const std::optional<KindWord> kind = field_kind_from_word(word)) {
        // The tests run in this order so that `current` is dereferenced only when a type has been
        // started. X3D's words for the kinds are known to field_kind_from_word but are not
        // accepted in this table.
        if (current == nullptr || kind->x3d ||
            !read_declaration(lex, values, kind->kind, *current)) {
          // The reading ends at the first bad declaration, since the lexer may have stopped in the
          // middle of it and the next word could be mistaken for a type name.
          t.ok = false;
          break;
        }
        // The declaration is complete; the rest of the loop body is for type names only.
        continue;
      }
      // Any word that is no field kind lands here, a misspelt `eventIn` included, so a slip in the
      // table can show up as a surplus type and not as a bad declaration.
      current = &t.types.emplace_back(word);
      // Takes the word out of the text when it is there. Left in place, `child` would be read as
      // the name of the next type.
      current->child_node = lex.accept_word("child");
      // Set for this one type by its name, as the table has no mark for it.
      current->is_script = word == "Script";
      // The key must view the name stored in the type and not `word`, which ends with this pass of
      // the loop. A repeated type name would leave the first entry in the index, while the deque
      // would still grow and upset the count checked below.
      t.by_name.emplace(current->name(), current);
    }
  } catch (const ParseFailure&) {
    t.ok = false;  // standard_table_ok() says so to every load
  }
  // Catches what the loop lets through: a type left out or repeated, or a misspelt kind word taken
  // for a type. Adding a type to the table means changing this number too.
  if (t.types.size() != 54) t.ok = false;
  // Returning the table may move the deque, but its elements keep their addresses, so the pointers
  // and name views in the index still hold.
  return t;
}

// The single way to the parsed data: each public function below goes through it, so whichever is
// called first does the building.
const Table& table() {
  // A static local is initialised once even when several threads arrive together; the others wait
  // until it is built. An exception that build_table does not catch, such as a failed allocation,
  // leaves it unbuilt, and the next call tries again.
  static const Table t = build_table();
  return t;
}

}  // namespace

// The pointer belongs to the static table, so callers must not delete it and may keep it. Types
// declared by a PROTO are not entered here.
const NodeType* standard_node_type(std::string_view name) {
  const Table& t = table();
  // The match is exact, capitals included: `Box` is found and `box` is not. The key is a view, so
  // no string is made for the search.
  auto it = t.by_name.find(name);
  // Null is the ordinary answer for a name outside the standard, but after a failed build it is
  // also the answer for the types that were not reached.
  return it == t.by_name.end() ? nullptr : it->second;
}

// Lists the types in the order of the text, from Anchor to WorldInfo when it was read whole. Each
// call makes a new vector, but the types it points to are the shared ones.
std::vector<const NodeType*> standard_node_types() {
  std::vector<const NodeType*> v;
  // Walks the deque and not the index, whose order is unspecified. The loop variable has to be a
  // reference for its address to be that of the stored type.
  for (const NodeType& t : table().types) v.push_back(&t);
  return v;
}

// Builds the table if nothing has yet, so it can be asked before any lookup. When it is false,
// lookups still work on whatever was read.
bool standard_table_ok() { return table().ok; }

}  // namespace vrml97::detail

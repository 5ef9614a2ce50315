/*
 * Turns the host's nodes, drawables and statelets into plain descriptions, a class name with a
 * list of facts, and walks a scene handing them to a visitor. A fact carries a typed value and,
 * for the text outline, ready words that bring their own separator, so a reader can simply join
 * them. The walk goes depth first and puts what a node holds between its begin_node and end_node
 * calls. Nothing is kept from one call to the next.
 */
#include "scene_description.h"

#include <charconv>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "json_writer.h"
#include "text_format.h"

namespace {

// "1 2 3": numbers as the text outline writes them.
std::string numbers_text(const double* v, std::size_t n) {
  // Six significant digits need at most 13 characters, as in -1.23457e-308, so buf cannot overflow
  // and the error code of to_chars is not looked at. The values 1, 0.5 and 2 give "1 0.5 2"; n of
  // 0 gives an empty string.
  std::string out;
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    // As printf's %g writes it (to_chars with a precision is defined so), without its cost.
    const auto end = std::to_chars(buf, buf + sizeof buf, v[i], std::chars_format::general, 6).ptr;
    if (i) out += ' ';
    out.append(buf, end);
  }
  return out;
}

std::string numbers_text(const std::vector<double>& v) { return numbers_text(v.data(), v.size()); }

std::vector<double> vec3(const sglVec3<float>& v) { return {v.x, v.y, v.z}; }

// FactValue has long long as its one integer alternative. Ints and sizes are converted to it
// explicitly, so the variant is not left to choose between bool, long long and double.
long long whole(int v) { return v; }
long long count(std::size_t n) { return static_cast<long long>(n); }

}  // namespace

// A dynamic_cast also succeeds for classes derived from the one tested, so the first match wins
// and a class must be tested before its bases. An object of an unlisted class gets the name of the
// first listed class it derives from. The summary counts these names by address, so return string
// literals here, not built strings.
const char* node_kind(const sglNode& n) {
  if (dynamic_cast<const sglGeode*>(&n)) return "sglGeode";
  if (dynamic_cast<const sglTransform<float>*>(&n)) return "sglTransform";
  if (dynamic_cast<const sglLOD*>(&n)) return "sglLOD";
  if (dynamic_cast<const sglSwitch*>(&n)) return "sglSwitch";
  if (dynamic_cast<const sglBillboard*>(&n)) return "sglBillboard";
  if (dynamic_cast<const sglGroup*>(&n)) return "sglGroup";
  return "sglNode";
}

// The same first-match rule as in node_kind: the general sglGeoSet test stands last, so that it
// names just those sets that no test above it took.
const char* drawable_kind(const sglDrawable& d) {
  if (dynamic_cast<const sglCube*>(&d)) return "sglCube";
  if (dynamic_cast<const sglCone*>(&d)) return "sglCone";
  if (dynamic_cast<const sglCylinder*>(&d)) return "sglCylinder";
  if (dynamic_cast<const sglSphere*>(&d)) return "sglSphere";
  if (dynamic_cast<const sglIndexedTriangleSet*>(&d)) return "sglIndexedTriangleSet";
  if (dynamic_cast<const sglIndexedTriangleStripSet*>(&d)) return "sglIndexedTriangleStripSet";
  if (dynamic_cast<const sglMonoIndexedTriangleStripSet*>(&d))
    return "sglMonoIndexedTriangleStripSet";
  if (dynamic_cast<const sglTriangleSet*>(&d)) return "sglTriangleSet";
  if (dynamic_cast<const sglIndexedGeoSet*>(&d)) return "sglIndexedGeoSet";
  if (dynamic_cast<const sglGeoSet*>(&d)) return "sglGeoSet";
  return "sglDrawable";
}

namespace {

const char* binding_name(int binding) {
  switch (binding) {
    case sglGeoSet::OVERALL: return "overall";
    case sglGeoSet::PER_PRIM: return "per primitive";
    case sglGeoSet::PER_VERTEX: return "per vertex";
    // Any other value ends here too, so an unknown binding reads the same as an absent one.
    default: return "none";
  }
}

const char* format_name(int format) {
  switch (format) {
    case sgl_gl::kLuminance: return "luminance";
    case sgl_gl::kLuminanceAlpha: return "luminance-alpha";
    case sgl_gl::kRgb: return "RGB";
    case sgl_gl::kRgba: return "RGBA";
    // An internal format outside the four above also reads this way. The JSON outline carries the
    // raw number, where the two can be told apart.
    default: return "no image";
  }
}

// Makes the words of the text outline, and nothing for the JSON outline (which has no use
// for them: formatting them is most of an outline's time).
class Words {
 public:
  explicit Words(OutlineForm form) : m_text(form == OutlineForm::text) {}
  template <class Make>
  std::string operator()(Make make) const {
    // The callable runs before this returns, so the lambdas passed in may capture locals by
    // reference. It may return a std::string or a C string, but not a null pointer, since the
    // result is made into a std::string.
    return m_text ? std::string(make()) : std::string();
  }

 private:
  bool m_text;
};

std::vector<Fact> node_facts(const sglNode& n, Words w) {
  std::vector<Fact> facts{{"name", std::string(n.getName()),
                           w([&] { return std::string(" ").append(json_quote(n.getName())); })}};
  // The casts form one chain, so a node gets the extra facts of the first class that matches. A
  // plain group or a geode keeps just its name.
  if (const auto* t = dynamic_cast<const sglTransform<float>*>(&n)) {
    const float* m = t->getMatrix().data();
    // Copies the 16 floats as doubles, because a FactValue holds arrays as vectors of double. JSON
    // gets them as one flat array.
    const std::vector<double> matrix(m, m + 16);
    facts.push_back({"matrix", matrix, w([&] {
                       std::string rows = " matrix (";
                       // Cuts the flat array into rows of four: r = 1 starts at element 4 and
                       // covers elements 4 to 7. An identity matrix reads " matrix (1 0 0 0, 0 1 0
                       // 0, 0 0 1 0, 0 0 0 1)".
                       for (int r = 0; r < 4; ++r)
                         rows += (r ? ", " : "") + numbers_text(matrix.data() + 4 * r, 4);
                       return rows + ")";
                     })});
  } else if (const auto* l = dynamic_cast<const sglLOD*>(&n)) {
    std::vector<double> ranges;
    for (unsigned int i = 0; i < l->getNumRanges(); ++i) ranges.push_back(l->getRange(i));
    facts.push_back(
        {"ranges", ranges, w([&] { return " ranges (" + numbers_text(ranges) + ")"; })});
  } else if (const auto* s = dynamic_cast<const sglSwitch*>(&n)) {
    facts.push_back({"selected", whole(s->getSelectedChild()),
                     w([&] { return format(" selected %d", s->getSelectedChild()); })});
  } else if (const auto* b = dynamic_cast<const sglBillboard*>(&n)) {
    const std::vector<double> axis{b->getAxis().x, b->getAxis().y, b->getAxis().z};
    facts.push_back({"axis", axis, w([&] { return " axis (" + numbers_text(axis) + ")"; })});
    facts.push_back({"mode", whole(int(b->getMode())),
                     w([&] { return format(" mode %d", int(b->getMode())); })});
  }
  return facts;
}

// How the text outline reads an array's binding: ", normals per vertex", or nothing without one.
std::string binding_text(const char* what, bool present, int binding) {
  // Without the array the binding is ignored, whatever value it has.
  return present ? std::string(", ") + what + " " + binding_name(binding) : std::string();
}

// The words join into one phrase, so their order matters: primType ends with a space and the
// triangle count therefore has no separator of its own. Two triangles over four vertices with
// primType 4 and normals per vertex read " [4] 2 triangles, 4 vertices, normals per vertex".
std::vector<Fact> geoset_facts(const sglGeoSet& set, Words w) {
  const pelrender::GeoSetArrays a = pelrender::geoset_arrays(set);
  const std::size_t triangles = pelrender::count_triangles(set), vertices = a.coords.size();
  // An empty array counts as absent, and its binding is then reported as "none" in JSON even if
  // the set still has one.
  const bool normals = !a.normals.empty(), colors = !a.colors.empty(),
             texcoords = !a.texcoords.empty();
  // clang-format off
  return {
      {"primType", whole(set.getPrimType()), w([&] { return format(" [%d] ", set.getPrimType()); })},
      {"triangles", count(triangles), w([&] { return plural(triangles, "triangle", "triangles"); })},
      {"vertices", count(vertices), w([&] { return ", " + plural(vertices, "vertex", "vertices"); })},
      {"normals", std::string(normals ? binding_name(a.normal_binding) : "none"),
       w([&] { return binding_text("normals", normals, a.normal_binding); })},
      {"colors", std::string(colors ? binding_name(a.color_binding) : "none"),
       w([&] { return binding_text("colours", colors, a.color_binding); })},
      {"texCoords", texcoords, w([&] { return texcoords ? ", texture coordinates" : ""; })},
  };
  // clang-format on
}

Description material_description(const sglMaterial& m, Words w) {
  // Zero means that no colour material is set. Any other value leaves out the words for diffuse
  // and alpha and prints this number in hexadecimal instead; the values of all six facts still go
  // to JSON.
  const int color_material = m.getFrontColorMaterial();
  // A material that takes its colour from the vertices reads as that alone.
  const bool by_vertex = color_material != 0;
  // For facts that are in the JSON outline but have no words in the text outline.
  const auto nothing = [] { return ""; };
  return {"sglMaterial",
          {{"diffuse", vec3(m.getFrontDiffuse()), w([&] {
              return by_vertex ? "" : "diffuse " + numbers_text(vec3(m.getFrontDiffuse()));
            })},
           {"ambient", vec3(m.getFrontAmbient()), w(nothing)},
           {"specular", vec3(m.getFrontSpecular()), w(nothing)},
           {"shininess", double(m.getFrontShininess()), w(nothing)},
           {"alpha", double(m.getFrontAlpha()),
            w([&] { return by_vertex ? "" : format(", alpha %g", m.getFrontAlpha()); })},
           {"colorMaterial", whole(color_material), w([&] {
              return by_vertex ? format("colour material 0x%X", unsigned(color_material)) : "";
            })}}};
}

// The words of width already cover height and format, as in "256x128 RGB", so those two facts have
// empty words and exist for JSON. Wrap is one fact with two numbers, S before T.
Description texture_description(const sglTexture2D& t, Words w) {
  return {"sglTexture2D",
          {{"width", whole(t.getWidth()), w([&] {
              return format("%dx%d %s", t.getWidth(), t.getHeight(),
                            format_name(t.getInternalFormat()));
            })},
           {"height", whole(t.getHeight()), ""},
           {"internalFormat", whole(t.getInternalFormat()), ""},
           {"wrap", std::vector<double>{double(t.getWrapModeS()), double(t.getWrapModeT())},
            w([&] { return format(", wrap %d %d", t.getWrapModeS(), t.getWrapModeT()); })}}};
}

const char* on_off(bool on) { return on ? "on" : "off"; }

void walk(const sglNode& n, int depth, OutlineForm form, SceneVisitor& v) {
  const Description node = describe_node(n, form);
  if (const auto* g = dynamic_cast<const sglGeode*>(&n)) {
    // The count is the host's own and includes null entries, which the loop below skips, so a
    // visitor may get fewer drawables than announced.
    v.begin_node(node, SceneVisitor::Holds::drawables, g->getNumGeometries(), depth);
    // Drawables are passed with the depth of their geode, not one more; setting them further in is
    // left to the visitor.
    for (unsigned int i = 0; i < g->getNumGeometries(); ++i)
      if (const sglDrawable* d = g->getGeometry(i))
        v.drawable(describe_drawable(*d, form), describe_state(*d, form), depth);
    // Must name the same Holds as begin_node, because a visitor may use it to close what it opened
    // there.
    v.end_node(SceneVisitor::Holds::drawables);
  } else if (const auto* group = dynamic_cast<const sglGroup*>(&n)) {
    v.begin_node(node, SceneVisitor::Holds::children, group->getNumChildren(), depth);
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      if (const sglNode* c = group->getChild(i)) walk(*c, depth + 1, form, v);
    v.end_node(SceneVisitor::Holds::children);
  } else {
    v.begin_node(node, SceneVisitor::Holds::nothing, 0, depth);
    v.end_node(SceneVisitor::Holds::nothing);
  }
}

}  // namespace

Description describe_node(const sglNode& node, OutlineForm form) {
  return {node_kind(node), node_facts(node, Words(form))};
}

Description describe_drawable(const sglDrawable& drawable, OutlineForm form) {
  // A drawable that is not a sglGeoSet is described by its kind alone, with no facts.
  const auto* set = dynamic_cast<const sglGeoSet*>(&drawable);
  return {drawable_kind(drawable), set ? geoset_facts(*set, Words(form)) : std::vector<Fact>{}};
}

// Tries the known statelet classes in turn, and the first match decides. Facts stay in the order
// written here, which is the order both outlines show them in. A new statelet class needs its own
// test above the last line, or it is reported by a general name without facts.
Description describe_statelet(const sglStatelet& s, OutlineForm form) {
  const Words w(form);
  if (const auto* l = dynamic_cast<const sglLighting*>(&s))
    return {"sglLighting", {{"enable", l->getEnable(), w([&] { return on_off(l->getEnable()); })}}};
  if (const auto* m = dynamic_cast<const sglMaterial*>(&s)) return material_description(*m, w);
  if (const auto* t = dynamic_cast<const sglTransparency*>(&s))
    return {"sglTransparency",
            {{"enable", t->getEnable(), w([&] { return on_off(t->getEnable()); })},
             {"mode", whole(t->getMode()), w([&] { return format(", mode %d", t->getMode()); })}}};
  if (const auto* a = dynamic_cast<const sglAlphaTest*>(&s))
    return {
        "sglAlphaTest",
        {{"func", whole(a->getFunc()), w([&] { return format("0x%X", unsigned(a->getFunc())); })},
         {"ref", double(a->getRef()), w([&] { return format(", %g", a->getRef()); })}}};
  if (const auto* c = dynamic_cast<const sglCullMode*>(&s))
    return {"sglCullMode",
            {{"mode", whole(c->getMode()), w([&] { return format("%d", c->getMode()); })}}};
  if (const auto* f = dynamic_cast<const sglFrontFace*>(&s))
    return {
        "sglFrontFace",
        {{"mode", whole(f->getMode()), w([&] { return format("0x%X", unsigned(f->getMode())); })}}};
  if (const auto* e = dynamic_cast<const sglTexEnv*>(&s))
    return {
        "sglTexEnv",
        {{"mode", whole(e->getMode()), w([&] { return format("0x%X", unsigned(e->getMode())); })}}};
  if (const auto* t = dynamic_cast<const sglTexture2D*>(&s)) return texture_description(*t, w);
  // A texture that is not a sglTexture2D keeps at least the name sglTexture; anything else is a
  // bare sglStatelet.
  return {dynamic_cast<const sglTexture*>(&s) ? "sglTexture" : "sglStatelet", {}};
}

StateDescription describe_state(const sglDrawable& drawable, OutlineForm form) {
  // Reads the state element at index 0 alone; others a drawable may have do not show in the
  // outline.
  const sglDrawable::StateElement* state = drawable.getState(0);
  if (!state) return std::nullopt;
  std::vector<std::optional<Description>> statelets;
  // A null statelet keeps its place as an empty optional, so positions match the host's list. An
  // element without statelets gives an empty vector, which differs from the nullopt returned above
  // for no element.
  for (const sglStatelet* s : state->getStatelets())
    statelets.push_back(s ? std::optional<Description>(describe_statelet(*s, form)) : std::nullopt);
  return statelets;
}

void walk_scene(const sglNode& root, OutlineForm form, SceneVisitor& visitor) {
  walk(root, 0, form, visitor);
}

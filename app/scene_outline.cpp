// Describing host nodes, drawables and statelets, for people (text) and for tools (JSON).
#include "scene_outline.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "json_writer.h"
#include "scene_render.h"
#include "sgl_type_memo.h"

namespace {

// A declaration of its own carries the attribute, because GCC does not accept it after the
// parameter list of a definition. With it the compiler checks each argument against the format
// string, counting the format as parameter 1 and the values from parameter 2.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // The result is cut to 511 characters plus the terminator. The longest fixed use, sixteen %g
  // values for a matrix, needs about half of that. Text of open length, such as a node's name, is
  // joined with + and does not pass through here.
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A dynamic_cast to a base class succeeds too, so the order of the tests decides the answer and
// the general sglGroup must stay behind the special kinds. A class not listed gets the name of the
// first listed type it derives from. The result is a string literal, so the pointer stays valid
// and tally can compare it by address.
const char* node_kind(const sglNode& n) {
  if (dynamic_cast<const sglGeode*>(&n)) return "sglGeode";
  if (dynamic_cast<const sglTransform<float>*>(&n)) return "sglTransform";
  if (dynamic_cast<const sglLOD*>(&n)) return "sglLOD";
  if (dynamic_cast<const sglSwitch*>(&n)) return "sglSwitch";
  if (dynamic_cast<const sglBillboard*>(&n)) return "sglBillboard";
  if (dynamic_cast<const sglGroup*>(&n)) return "sglGroup";
  return "sglNode";
}

// Works as node_kind does, by the first cast that succeeds. sglGeoSet stands last before the
// fallback so that a more special set is not reported under the general name.
const char* drawable_kind(const sglDrawable& d) {
  if (dynamic_cast<const sglCube*>(&d)) return "sglCube";
  if (dynamic_cast<const sglCone*>(&d)) return "sglCone";
  if (dynamic_cast<const sglCylinder*>(&d)) return "sglCylinder";
  if (dynamic_cast<const sglSphere*>(&d)) return "sglSphere";
  if (dynamic_cast<const sglIndexedTriangleSet*>(&d)) return "sglIndexedTriangleSet";
  if (dynamic_cast<const sglIndexedTriangleStripSet*>(&d)) return "sglIndexedTriangleStripSet";
  if (dynamic_cast<const sglMonoIndexedTriangleStripSet*>(&d)) return "sglMonoIndexedTriangleStripSet";
  if (dynamic_cast<const sglTriangleSet*>(&d)) return "sglTriangleSet";
  if (dynamic_cast<const sglIndexedGeoSet*>(&d)) return "sglIndexedGeoSet";
  if (dynamic_cast<const sglGeoSet*>(&d)) return "sglGeoSet";
  return "sglDrawable";
}

// Values other than these three read as "none". Callers first look whether the array holds
// anything, since a binding by itself does not show that there is data.
const char* binding_name(int binding) {
  switch (binding) {
    case sglGeoSet::OVERALL: return "overall";
    case sglGeoSet::PER_PRIM: return "per primitive";
    case sglGeoSet::PER_VERTEX: return "per vertex";
    default: return "none";
  }
}

// The cases are OpenGL's pixel format codes. Any other code, 0 included, gives "no image".
const char* format_name(int format) {
  switch (format) {
    case 0x1909: return "luminance";
    case 0x190A: return "luminance-alpha";
    case 0x1907: return "RGB";
    case 0x1908: return "RGBA";
    default: return "no image";
  }
}

// ---- text ----

std::string vec3_text(const sglVec3<float>& v) { return format("%g %g %g", v.x, v.y, v.z); }

// One cast after another, and the first that succeeds gives the text. statelet_json goes through
// the same kinds in the same order, so a new kind has to be added in both.
std::string statelet_text(const sglStatelet& s) {
  if (const auto* l = dynamic_cast<const sglLighting*>(&s))
    return format("sglLighting(%s)", l->getEnable() ? "on" : "off");
  if (const auto* m = dynamic_cast<const sglMaterial*>(&s)) {
    // A nonzero colour material is printed in place of the diffuse colour and alpha, where the
    // JSON form writes all of them.
    if (m->getFrontColorMaterial())
      return format("sglMaterial(colour material 0x%X)", unsigned(m->getFrontColorMaterial()));
    return "sglMaterial(diffuse " + vec3_text(m->getFrontDiffuse()) +
           format(", alpha %g)", m->getFrontAlpha());
  }
  if (const auto* t = dynamic_cast<const sglTransparency*>(&s))
    return format("sglTransparency(%s, mode %d)", t->getEnable() ? "on" : "off", t->getMode());
  if (const auto* a = dynamic_cast<const sglAlphaTest*>(&s))
    return format("sglAlphaTest(0x%X, %g)", unsigned(a->getFunc()), a->getRef());
  if (const auto* c = dynamic_cast<const sglCullMode*>(&s)) return format("sglCullMode(%d)", c->getMode());
  if (const auto* f = dynamic_cast<const sglFrontFace*>(&s))
    return format("sglFrontFace(0x%X)", unsigned(f->getMode()));
  if (const auto* e = dynamic_cast<const sglTexEnv*>(&s)) return format("sglTexEnv(0x%X)", unsigned(e->getMode()));
  if (const auto* t = dynamic_cast<const sglTexture2D*>(&s))
    return format("sglTexture2D(%dx%d %s, wrap %d %d)", t->getWidth(), t->getHeight(),
                  format_name(t->getInternalFormat()), t->getWrapModeS(), t->getWrapModeT());
  // Reached by textures that are not sglTexture2D. Tested any earlier, this would also catch the
  // 2D ones if they derive from sglTexture, and their size and format would be lost.
  if (dynamic_cast<const sglTexture*>(&s)) return "sglTexture";
  return "sglStatelet";
}

// Reads state element 0 alone. A drawable without one gives "no state", while an element with an
// empty list gives a bare "statelets:", so the two can be told apart. A null entry is printed as
// "null" and keeps its place in the list.
std::string statelets_text(const sglDrawable& d) {
  const sglDrawable::StateElement* state = d.getState(0);
  if (!state) return "no state";
  std::string out = "statelets:";
  for (const sglStatelet* s : state->getStatelets()) out += " " + (s ? statelet_text(*s) : "null");
  return out;
}

// Builds one line without a line break, which node_text adds. A set gives for example
// "sglTriangleSet [n] 12 triangles, 36 vertices, normals per vertex; statelets: ...", n being its
// primitive type. A drawable that is no sglGeoSet goes from its kind straight to the statelets.
std::string drawable_text(const sglDrawable& d) {
  std::string line = drawable_kind(d);
  const auto* set = dynamic_cast<const sglGeoSet*>(&d);
  if (set) {
    const pelrender::GeoSetArrays a = pelrender::geoset_arrays(*set);
    line += format(" [%d] ", set->getPrimType()) + plural(pelrender::count_triangles(*set), "triangle", "triangles") +
            ", " + plural(a.coords.size(), "vertex", "vertices");
    // The binding is named only when the array has entries, so an empty array leaves no trace in
    // the line.
    if (!a.normals.empty()) line += format(", normals %s", binding_name(a.normal_binding));
    if (!a.colors.empty()) line += format(", colours %s", binding_name(a.color_binding));
    if (!a.texcoords.empty()) line += ", texture coordinates";
  }
  return line + "; " + statelets_text(d);
}

// The text begins with a space because node_text puts it directly behind the quoted name. Kinds
// with nothing to add return an empty string.
std::string node_details(const sglNode& n) {
  if (const auto* t = dynamic_cast<const sglTransform<float>*>(&n)) {
    const sglMat4<float>& m = t->getMatrix();
    // Elements are written in index order 0 to 15, with a comma after every fourth.
    return format(" matrix (%g %g %g %g, %g %g %g %g, %g %g %g %g, %g %g %g %g)", m[0], m[1], m[2],
                  m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
  }
  if (const auto* l = dynamic_cast<const sglLOD*>(&n)) {
    std::string r = " ranges (";
    // The blank goes before each range but the first: 0, 10 and 50 become " ranges (0 10 50)".
    for (unsigned int i = 0; i < l->getNumRanges(); ++i) r += (i ? " " : "") + format("%g", l->getRange(i));
    return r + ")";
  }
  if (const auto* s = dynamic_cast<const sglSwitch*>(&n)) return format(" selected %d", s->getSelectedChild());
  if (const auto* b = dynamic_cast<const sglBillboard*>(&n))
    return format(" axis (%g %g %g) mode %d", b->getAxis().x, b->getAxis().y, b->getAxis().z,
                  int(b->getMode()));
  return "";
}

// Writes the node, then its children one level deeper, parents before children. A node with two
// parents is written under both. Nothing marks visited nodes, so the graph must have no cycles.
void node_text(const sglNode& n, int depth, std::string& out) {
  const std::string indent(std::size_t(depth) * 2, ' ');
  // The name is quoted as a JSON string, so quotes or line breaks inside it do not break up the
  // outline's line.
  out += indent + node_kind(n) + " " + json_quote(n.getName()) + node_details(n);
  if (const auto* g = dynamic_cast<const sglGeode*>(&n)) {
    // This count includes null slots, which the loop skips, so it can be higher than the number of
    // lines that follow.
    out += ", " + plural(g->getNumGeometries(), "drawable", "drawables") + "\n";
    for (unsigned int i = 0; i < g->getNumGeometries(); ++i)
      if (const sglDrawable* d = g->getGeometry(i)) out += indent + "  - " + drawable_text(*d) + "\n";
    // A geode ends here, so it is never also listed as a group with children.
    return;
  }
  const auto* group = dynamic_cast<const sglGroup*>(&n);
  if (!group) {
    out += "\n";
    return;
  }
  // As with drawables, the number is the host's child count, and null children get no line.
  out += ", " + plural(group->getNumChildren(), "child", "children") + "\n";
  for (unsigned int i = 0; i < group->getNumChildren(); ++i)
    if (const sglNode* c = group->getChild(i)) node_text(*c, depth + 1, out);
}

// ---- JSON ----

void vec_json(JsonWriter& j, const float* v, int n) {
  // The caller guarantees n readable floats at v. Each is widened to double for the writer.
  j.begin_array();
  for (int i = 0; i < n; ++i) j.value(double(v[i]));
  j.end_array();
}

void vec3_json(JsonWriter& j, const sglVec3<float>& v) {
  // The copy into an array means that nothing depends on how sglVec3 lays out its members in
  // memory.
  const float a[3] = {v.x, v.y, v.z};
  vec_json(j, a, 3);
}

// Writes one complete object. The key "kind" is already open when the chain of casts starts, so
// every branch has to begin with the value that closes it, before it writes a key of its own.
void statelet_json(JsonWriter& j, const sglStatelet& s) {
  j.begin_object();
  j.key("kind");
  if (const auto* l = dynamic_cast<const sglLighting*>(&s)) {
    j.value("sglLighting");
    j.key("enable").value(l->getEnable());
  } else if (const auto* m = dynamic_cast<const sglMaterial*>(&s)) {
    j.value("sglMaterial");
    j.key("diffuse");
    vec3_json(j, m->getFrontDiffuse());
    j.key("ambient");
    vec3_json(j, m->getFrontAmbient());
    j.key("specular");
    vec3_json(j, m->getFrontSpecular());
    j.key("shininess").value(double(m->getFrontShininess()));
    j.key("alpha").value(double(m->getFrontAlpha()));
    // Written even when it is 0, next to the colours, so a reader can judge for itself which of
    // them applies.
    j.key("colorMaterial").value(m->getFrontColorMaterial());
  } else if (const auto* t = dynamic_cast<const sglTransparency*>(&s)) {
    j.value("sglTransparency");
    j.key("enable").value(t->getEnable());
    j.key("mode").value(t->getMode());
  } else if (const auto* a = dynamic_cast<const sglAlphaTest*>(&s)) {
    j.value("sglAlphaTest");
    j.key("func").value(a->getFunc());
    j.key("ref").value(double(a->getRef()));
  } else if (const auto* c = dynamic_cast<const sglCullMode*>(&s)) {
    j.value("sglCullMode");
    j.key("mode").value(c->getMode());
  } else if (const auto* f = dynamic_cast<const sglFrontFace*>(&s)) {
    j.value("sglFrontFace");
    j.key("mode").value(f->getMode());
  } else if (const auto* e = dynamic_cast<const sglTexEnv*>(&s)) {
    j.value("sglTexEnv");
    j.key("mode").value(e->getMode());
  } else if (const auto* t2 = dynamic_cast<const sglTexture2D*>(&s)) {
    j.value("sglTexture2D");
    j.key("width").value(t2->getWidth());
    j.key("height").value(t2->getHeight());
    j.key("internalFormat").value(t2->getInternalFormat());
    j.key("wrap").begin_array().value(t2->getWrapModeS()).value(t2->getWrapModeT()).end_array();
  } else {
    // What is left is either a texture of another sort or a statelet known only by its base class.
    // Both are written with the kind alone.
    j.value(dynamic_cast<const sglTexture*>(&s) ? "sglTexture" : "sglStatelet");
  }
  j.end_object();
}

// The keys from "primType" to "texCoords" appear only for an sglGeoSet, so a reader must not
// expect them on every drawable. "statelets" is present on all of them.
void drawable_json(JsonWriter& j, const sglDrawable& d) {
  j.begin_object();
  j.key("kind").value(drawable_kind(d));
  if (const auto* set = dynamic_cast<const sglGeoSet*>(&d)) {
    const pelrender::GeoSetArrays a = pelrender::geoset_arrays(*set);
    j.key("primType").value(set->getPrimType());
    j.key("triangles").value(pelrender::count_triangles(*set));
    j.key("vertices").value(a.coords.size());
    // An empty array is reported as "none" whatever its binding says. The text form leaves the
    // part out instead.
    j.key("normals").value(a.normals.empty() ? "none" : binding_name(a.normal_binding));
    j.key("colors").value(a.colors.empty() ? "none" : binding_name(a.color_binding));
    j.key("texCoords").value(!a.texcoords.empty());
  }
  j.key("statelets");
  // A missing state element becomes null and an empty one becomes [], the same distinction that
  // statelets_text makes. Null statelets stay in the array as null, so positions match the host's
  // list.
  if (const sglDrawable::StateElement* state = d.getState(0)) {
    j.begin_array();
    for (const sglStatelet* s : state->getStatelets()) {
      if (s)
        statelet_json(j, *s);
      else
        j.null();
    }
    j.end_array();
  } else {
    j.null();
  }
  j.end_object();
}

// Two separate chains follow the name. The first writes what is special to the kind, the second
// what the node holds, so a transform that is also a group gets both "matrix" and "children".
// Recursion follows node_text and has the same need for a graph without cycles.
void node_json(JsonWriter& j, const sglNode& n) {
  j.begin_object();
  j.key("kind").value(node_kind(n));
  j.key("name").value(n.getName());
  if (const auto* t = dynamic_cast<const sglTransform<float>*>(&n)) {
    j.key("matrix");
    vec_json(j, t->getMatrix().data(), 16);
  } else if (const auto* l = dynamic_cast<const sglLOD*>(&n)) {
    j.key("ranges").begin_array();
    for (unsigned int i = 0; i < l->getNumRanges(); ++i) j.value(double(l->getRange(i)));
    j.end_array();
  } else if (const auto* s = dynamic_cast<const sglSwitch*>(&n)) {
    j.key("selected").value(s->getSelectedChild());
  } else if (const auto* b = dynamic_cast<const sglBillboard*>(&n)) {
    j.key("axis").begin_array().value(b->getAxis().x).value(b->getAxis().y).value(b->getAxis().z).end_array();
    j.key("mode").value(int(b->getMode()));
  }
  if (const auto* g = dynamic_cast<const sglGeode*>(&n)) {
    j.key("drawables").begin_array();
    for (unsigned int i = 0; i < g->getNumGeometries(); ++i)
      if (const sglDrawable* d = g->getGeometry(i)) drawable_json(j, *d);
    j.end_array();
  } else if (const auto* group = dynamic_cast<const sglGroup*>(&n)) {
    // Null children are left out, so a position in this array can be lower than the host's child
    // index, which is what "selected" refers to.
    j.key("children").begin_array();
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      if (const sglNode* c = group->getChild(i)) node_json(j, *c);
    j.end_array();
  }
  j.end_object();
}

// What the summary asks of each host class, told once per class (see sglTypeMemo).
struct NodeClass {
  const char* kind;
  bool geode, group;
};
struct DrawableClass {
  const char* kind;
  // True when the cast to sglGeoSet succeeds, which is what allows the static_cast in count.
  bool geoset;
};
struct StateletClass {
  bool texture, material;
};

// One summary walk: distinct statelets, counts by kind (class names are literals, counted by
// address and named once at the end), and what each class is.
struct SummaryWalk {
  std::vector<const sglStatelet*> textures, materials;  // as met: shared ones more than once
  // Short lists searched from the front, as there are only about as many entries as kinds in
  // node_kind and drawable_kind.
  std::vector<std::pair<const char*, std::size_t>> node_kinds, drawable_kinds;
  sglTypeMemo<NodeClass> nodes;
  sglTypeMemo<DrawableClass> drawables;
  sglTypeMemo<StateletClass> statelets;
};

// Counts different addresses, not different contents: two materials with equal values count as
// two. Sorting brings repeats together, so A B A A becomes A A A B and gives 2. The vector is left
// reordered with leftovers at its end, so it is of no use afterwards.
std::size_t distinct(std::vector<const sglStatelet*>& statelets) {
  std::sort(statelets.begin(), statelets.end());
  return std::size_t(std::unique(statelets.begin(), statelets.end()) - statelets.begin());
}

// Compares the pointers and not the letters, which saves a string comparison for each node. Equal
// texts at different addresses would get separate entries, and summarize_scene adds those together
// by name.
void tally(std::vector<std::pair<const char*, std::size_t>>& kinds, const char* kind) {
  for (auto& [k, n] : kinds)
    if (k == kind) return (void)++n;
  kinds.emplace_back(kind, 1);
}

// The answer depends only on the object's dynamic type, which is what makes it fit to be
// remembered per class.
NodeClass node_class(const sglNode& n) {
  return {node_kind(n), dynamic_cast<const sglGeode*>(&n) != nullptr,
          dynamic_cast<const sglGroup*>(&n) != nullptr};
}

// Collects pointers without looking for repeats, so a statelet shared by ten drawables is added
// ten times. distinct sorts that out once the walk is over.
void count_statelets(const sglDrawable& d, SummaryWalk& w) {
  const sglDrawable::StateElement* state = d.getState(0);
  if (!state) return;
  for (const sglStatelet* st : state->getStatelets()) {
    if (!st) continue;
    const StateletClass c = w.statelets.get(*st, [](const sglStatelet& x) {
      return StateletClass{dynamic_cast<const sglTexture*>(&x) != nullptr,
                           dynamic_cast<const sglMaterial*>(&x) != nullptr};
    });
    if (c.texture) w.textures.push_back(st);
    if (c.material) w.materials.push_back(st);
  }
}

// Visits in the order of node_text and counts visits, so a node or geode under two parents adds to
// every total twice, its triangles too. Textures and materials are the exception, since they are
// reduced to distinct ones later.
void count(const sglNode& n, SceneSummary& s, SummaryWalk& w) {
  ++s.nodes;
  const NodeClass c = w.nodes.get(n, node_class);
  tally(w.node_kinds, c.kind);
  // Geode is tested before group, as in the outlines, so that the totals describe the same tree
  // that they print.
  if (c.geode) {
    // No check is needed at run time, because the flag comes from a dynamic_cast that succeeded
    // for this very class.
    const auto* g = static_cast<const sglGeode*>(&n);
    ++s.geodes;
    for (unsigned int i = 0; i < g->getNumGeometries(); ++i) {
      const sglDrawable* d = g->getGeometry(i);
      if (!d) continue;
      // Null slots were skipped above, so this total can be lower than the sum of the counts
      // printed on the geode lines.
      ++s.drawables;
      const DrawableClass dc = w.drawables.get(*d, [](const sglDrawable& x) {
        return DrawableClass{drawable_kind(x), dynamic_cast<const sglGeoSet*>(&x) != nullptr};
      });
      tally(w.drawable_kinds, dc.kind);
      count_statelets(*d, w);
      if (dc.geoset) s.triangles += pelrender::count_triangles(static_cast<const sglGeoSet&>(*d));
    }
  } else if (c.group) {
    const auto* group = static_cast<const sglGroup*>(&n);
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      if (const sglNode* child = group->getChild(i)) count(*child, s, w);
  }
}

// "6 sglGeode, 5 sglTransform": the most frequent first, then by name.
std::string kinds_text(const std::map<std::string, std::size_t>& kinds) {
  // The map hands over its entries sorted by name, and the stable sort by count keeps that order
  // among equals. Geode 2, group 1 and LOD 2 give "2 sglGeode, 2 sglLOD, 1 sglGroup". An unstable
  // sort could swap the first two.
  std::vector<std::pair<std::string, std::size_t>> sorted(kinds.begin(), kinds.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [name, n] : sorted) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  return out;
}

// Keys come out in the map's order, by name and not by count. An empty map gives {}.
void kinds_json(JsonWriter& j, const std::map<std::string, std::size_t>& kinds) {
  j.begin_object();
  for (const auto& [name, n] : kinds) j.key(name).value(n);
  j.end_object();
}

}  // namespace

// A null root skips the walk and leaves all the counts at zero.
SceneSummary summarize_scene(const sglNode* root) {
  SceneSummary s;
  SummaryWalk walk;
  if (root) count(*root, s, walk);
  // Here the literals become strings. Adding instead of assigning joins entries whose names are
  // equal but whose addresses were not.
  for (const auto& [kind, n] : walk.node_kinds) s.node_kinds[kind] += n;
  for (const auto& [kind, n] : walk.drawable_kinds) s.drawable_kinds[kind] += n;
  // The vectors are complete only after the walk, and distinct spoils them, so each is handed over
  // once.
  s.textures = distinct(walk.textures);
  s.materials = distinct(walk.materials);
  s.bounds = pelrender::drawn_bounds(root);
  return s;
}

std::string summary_text(const sglNode* root) {
  if (!root) return "no scene\n";
  const SceneSummary s = summarize_scene(root);
  std::string out = "nodes: " + std::to_string(s.nodes);
  if (!s.node_kinds.empty()) out += " (" + kinds_text(s.node_kinds) + ")";
  out += "\ndrawables: " + std::to_string(s.drawables);
  if (!s.drawable_kinds.empty()) out += " (" + kinds_text(s.drawable_kinds) + ")";
  out += "\ntriangles: " + std::to_string(s.triangles) + "\ntextures: " + std::to_string(s.textures) +
         "\nmaterials: " + std::to_string(s.materials) + "\nbounds: ";
  // Without this return an empty box would be printed as if its corners were real coordinates.
  if (s.bounds.isEmpty()) return out + "none\n";
  // A box from -1 0 -1 to 1 2 1 is printed as "-1 0 -1 to 1 2 1 (size 2 2 2)".
  const sglVec3<float> lo = s.bounds.getMin(), hi = s.bounds.getMax(), size = hi - lo;
  return out + vec3_text(lo) + " to " + vec3_text(hi) + " (size " + vec3_text(size) + ")\n";
}

std::string outline_text(const sglNode* root) {
  if (!root) return "no scene\n";
  std::string out;
  node_text(*root, 0, out);
  // The totals come from a second walk of the same graph, so node_text needs no counters of its
  // own. The last line reads like "3 nodes, 1 geode, 1 drawable, 12 triangles".
  const SceneSummary s = summarize_scene(root);
  out += plural(s.nodes, "node", "nodes") + ", " + plural(s.geodes, "geode", "geodes") + ", " +
         plural(s.drawables, "drawable", "drawables") + ", " +
         plural(s.triangles, "triangle", "triangles") + "\n";
  return out;
}

// The top-level keys are the same with or without a scene. A null root makes "scene" null, but the
// log is still written, so a failed load can be explained from the output.
std::string outline_json(const std::string& file, const sglNode* root,
                         const std::vector<LogMessage>& log) {
  JsonWriter j;
  j.begin_object();
  j.key("file").value(file);
  j.key("log").begin_array();
  for (const LogMessage& m : log) {
    j.begin_object();
    j.key("level").value(m.level);
    j.key("text").value(m.text);
    j.end_object();
  }
  j.end_array();
  j.key("scene");
  if (root)
    node_json(j, *root);
  else
    j.null();
  // Computed for a null root too, which gives zero counts, so readers can rely on "summary" being
  // there.
  const SceneSummary s = summarize_scene(root);
  j.key("summary").begin_object();
  j.key("nodes").value(s.nodes);
  j.key("geodes").value(s.geodes);
  j.key("drawables").value(s.drawables);
  j.key("triangles").value(s.triangles);
  j.key("nodeKinds");
  kinds_json(j, s.node_kinds);
  j.key("drawableKinds");
  kinds_json(j, s.drawable_kinds);
  j.key("textures").value(s.textures);
  j.key("materials").value(s.materials);
  j.key("bounds");
  // Null tells a scene without extent from one whose box is a single point, which has equal "min"
  // and "max".
  if (s.bounds.isEmpty()) {
    j.null();
  } else {
    j.begin_object().key("min");
    vec3_json(j, s.bounds.getMin());
    j.key("max");
    vec3_json(j, s.bounds.getMax());
    j.end_object();
  }
  j.end_object();
  j.end_object();
  return j.text() + "\n";
}

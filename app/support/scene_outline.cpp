// The outlines of a host scene, for people (text) and for tools (JSON), laid out from one
// description of each object (scene_description.h), and the summary of the scene.
#include "scene_outline.h"

#include <algorithm>
#include <vector>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "json_writer.h"
#include "scene_description.h"
#include "scene_render.h"
#include "sgl_type_memo.h"
#include "text_format.h"

namespace {

std::string vec3_text(const sglVec3<float>& v) { return format("%g %g %g", v.x, v.y, v.z); }

void vec3_json(JsonWriter& j, const sglVec3<float>& v) {
  j.begin_array().value(double(v.x)).value(double(v.y)).value(double(v.z)).end_array();
}

// ---- the tree, from the descriptions ----

std::string facts_text(const Description& d) {
  // No separators are added, since the words bring their own. Descriptions made for the JSON form
  // have empty words and give an empty string here.
  std::string out;
  for (const Fact& f : d.facts) out += f.text;
  return out;
}

std::string statelet_text(const Description& d) {
  const std::string facts = facts_text(d);
  // Gives "sglLighting(on)" with facts and a bare "sglTexture" without. The inner parentheses make
  // a std::string first, so that the kind, a C string, can be added to it.
  return facts.empty() ? d.kind : d.kind + ("(" + facts + ")");
}

// A drawable with no state element reads "no state"; one whose element is empty reads "statelets:"
// with nothing after it.
std::string state_text(const StateDescription& state) {
  if (!state) return "no state";
  std::string out = "statelets:";
  for (const std::optional<Description>& s : *state)
    out.append(" ").append(s ? statelet_text(*s) : "null");
  return out;
}

// Writes one line per node or drawable straight into the caller's string, which must outlive this
// object. Needs descriptions made with OutlineForm::text, since it prints their words and not
// their values.
class TextOutline : public SceneVisitor {
 public:
  explicit TextOutline(std::string& out) : m_out(out) {}
  void begin_node(const Description& node, Holds holds, std::size_t count, int depth) override {
    m_out += indent(depth) + node.kind + facts_text(node);
    // This is the host's count, so the line can say "3 drawables" with two lines below it when one
    // is null.
    if (holds == Holds::drawables) m_out += ", " + plural(count, "drawable", "drawables");
    if (holds == Holds::children) m_out += ", " + plural(count, "child", "children");
    m_out += "\n";
  }
  void drawable(const Description& d, const StateDescription& state, int depth) override {
    // Sets a drawable two spaces deeper than its geode: at depth 1 the dash follows four spaces.
    m_out += indent(depth) + "  - " + d.kind + facts_text(d) + "; " + state_text(state) + "\n";
  }
  // Nothing to close, since indentation alone shows the nesting.
  void end_node(Holds) override {}

 private:
  static std::string indent(int depth) { return std::string(std::size_t(depth) * 2, ' '); }
  std::string& m_out;
};

// Vectors become JSON arrays and the other alternatives go to the matching JsonWriter::value
// overload. A new alternative in FactValue must either be accepted by value() or get a branch
// here.
void fact_value_json(JsonWriter& j, const FactValue& value) {
  std::visit(
      [&j](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<double>>) {
          j.begin_array();
          for (double x : v) j.value(x);
          j.end_array();
        } else {
          j.value(v);
        }
      },
      value);
}

void description_json(JsonWriter& j, const Description& d) {
  // The facts land in the same object as this key, beside "drawables", "children" or "statelets",
  // so no fact may use one of those names.
  j.key("kind").value(d.kind);
  for (const Fact& f : d.facts) {
    j.key(f.key);
    fact_value_json(j, f.value);
  }
}

// Keeps a node's object open from begin_node to end_node, so the children visited in between nest
// inside it. Count and depth are ignored because the nesting itself carries them.
class JsonOutline : public SceneVisitor {
 public:
  explicit JsonOutline(JsonWriter& j) : m_json(j) {}
  void begin_node(const Description& node, Holds holds, std::size_t, int) override {
    m_json.begin_object();
    description_json(m_json, node);
    // The array stays open until end_node, which closes it by the same Holds value.
    if (holds == Holds::drawables) m_json.key("drawables").begin_array();
    if (holds == Holds::children) m_json.key("children").begin_array();
  }
  void drawable(const Description& d, const StateDescription& state, int) override {
    m_json.begin_object();
    description_json(m_json, d);
    m_json.key("statelets");
    // Three cases stay apart: null for no state element, [] for an empty one, and a null inside
    // the array for a missing statelet.
    if (!state) {
      m_json.null();
    } else {
      m_json.begin_array();
      for (const std::optional<Description>& s : *state) {
        if (!s) {
          m_json.null();
          continue;
        }
        m_json.begin_object();
        description_json(m_json, *s);
        m_json.end_object();
      }
      m_json.end_array();
    }
    m_json.end_object();
  }
  void end_node(Holds holds) override {
    // Closes in reverse order of opening, the array before its object; a node that holds nothing
    // opened no array.
    if (holds != Holds::nothing) m_json.end_array();
    m_json.end_object();
  }

 private:
  JsonWriter& m_json;
};

// What the summary asks of each host class, told once per class (see sglTypeMemo).
struct NodeClass {
  const char* kind;
  // Each flag records a successful dynamic_cast, which is what permits the static_cast in count.
  bool geode, group;
};
struct DrawableClass {
  const char* kind;
  // Tells count whether it may cast the drawable to sglGeoSet and ask for its triangles.
  bool geoset;
};
struct StateletClass {
  bool texture, material;
};

// One summary walk: distinct statelets, counts by kind (class names are literals, counted by
// address and named once at the end), and what each class is.
struct SummaryWalk {
  std::vector<const sglStatelet*> textures, materials;  // as met: shared ones more than once
  std::vector<std::pair<const char*, std::size_t>> node_kinds, drawable_kinds;
  sglTypeMemo<NodeClass> nodes;
  sglTypeMemo<DrawableClass> drawables;
  sglTypeMemo<StateletClass> statelets;
};

// Sorting brings equal pointers together so that unique can drop repeats: A, B, A becomes A, A, B
// and counts 2. The list is reordered and its tail is left unspecified, so use just the returned
// number afterwards.
std::size_t distinct(std::vector<const sglStatelet*>& statelets) {
  std::sort(statelets.begin(), statelets.end());
  return std::size_t(std::unique(statelets.begin(), statelets.end()) - statelets.begin());
}

// Compares addresses, not characters. Equal names at two addresses would make two entries, which
// summarize_scene adds together by name.
void tally(std::vector<std::pair<const char*, std::size_t>>& kinds, const char* kind) {
  for (auto& [k, n] : kinds)
    if (k == kind) return (void)++n;
  kinds.emplace_back(kind, 1);
}

NodeClass node_class(const sglNode& n) {
  return {node_kind(n), dynamic_cast<const sglGeode*>(&n) != nullptr,
          dynamic_cast<const sglGroup*>(&n) != nullptr};
}

// Notes a texture or material each time it is met, shared or not; distinct removes the repeats
// after the walk. Like describe_state, it looks at state element 0 alone.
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

// Adds this node and everything below it to the totals. The memos answer what a class is, so the
// casts in the lambdas need not run again for every object.
void count(const sglNode& n, SceneSummary& s, SummaryWalk& w) {
  ++s.nodes;
  const NodeClass c = w.nodes.get(n, node_class);
  tally(w.node_kinds, c.kind);
  if (c.geode) {
    const auto* g = static_cast<const sglGeode*>(&n);
    ++s.geodes;
    for (unsigned int i = 0; i < g->getNumGeometries(); ++i) {
      const sglDrawable* d = g->getGeometry(i);
      // Skipped before counting, so the drawable total can be lower than the sum of the counts on
      // the geode lines of the text outline.
      if (!d) continue;
      ++s.drawables;
      const DrawableClass dc = w.drawables.get(*d, [](const sglDrawable& x) {
        return DrawableClass{drawable_kind(x), dynamic_cast<const sglGeoSet*>(&x) != nullptr};
      });
      tally(w.drawable_kinds, dc.kind);
      count_statelets(*d, w);
      // Other drawables are counted above but add no triangles.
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
  std::vector<std::pair<std::string, std::size_t>> sorted(kinds.begin(), kinds.end());
  // The map hands the kinds over in name order and a stable sort keeps that order for equal
  // counts: sglGeode 2, sglGroup 2 and sglLOD 5 give "5 sglLOD, 2 sglGeode, 2 sglGroup".
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [name, n] : sorted)
    out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  return out;
}

void kinds_json(JsonWriter& j, const std::map<std::string, std::size_t>& kinds) {
  j.begin_object();
  for (const auto& [name, n] : kinds) j.key(name).value(n);
  j.end_object();
}

}  // namespace

// A null root leaves all counts at zero. It is still passed on to drawn_bounds, which therefore
// has to accept null.
SceneSummary summarize_scene(const sglNode* root) {
  SceneSummary s;
  SummaryWalk walk;
  if (root) count(*root, s, walk);
  // Turns addresses into names; += rather than = keeps both counts if one name was tallied under
  // two addresses.
  for (const auto& [kind, n] : walk.node_kinds) s.node_kinds[kind] += n;
  for (const auto& [kind, n] : walk.drawable_kinds) s.drawable_kinds[kind] += n;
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
  out += "\ntriangles: " + std::to_string(s.triangles) +
         "\ntextures: " + std::to_string(s.textures) +
         "\nmaterials: " + std::to_string(s.materials) + "\nbounds: ";
  // Checked before the corners are read, as an empty box has no meaningful minimum or maximum.
  if (s.bounds.isEmpty()) return out + "none\n";
  const sglVec3<float> lo = s.bounds.getMin(), hi = s.bounds.getMax(), size = hi - lo;
  return out + vec3_text(lo) + " to " + vec3_text(hi) + " (size " + vec3_text(size) + ")\n";
}

std::string outline_text(const sglNode* root) {
  if (!root) return "no scene\n";
  std::string out;
  TextOutline text(out);
  // Fills out through the reference held by text, so the tree must be written before the totals
  // are appended. The totals come from a second pass over the scene.
  walk_scene(*root, OutlineForm::text, text);
  const SceneSummary s = summarize_scene(root);
  out += plural(s.nodes, "node", "nodes") + ", " + plural(s.geodes, "geode", "geodes") + ", " +
         plural(s.drawables, "drawable", "drawables") + ", " +
         plural(s.triangles, "triangle", "triangles") + "\n";
  return out;
}

// Writes the keys in a fixed order, and every begin must meet its end before the text is taken. A
// null root gives a null scene, but the summary is still written.
std::string outline_json(const std::string& file, const sglNode* root,
                         const std::vector<LogMessage>& log) {
  JsonWriter j;
  j.begin_object();
  j.key("file").file_name(file);
  j.key("log").begin_array();
  for (const LogMessage& m : log) {
    j.begin_object();
    j.key("level").value(m.level);
    j.key("text").value(m.text);
    j.end_object();
  }
  j.end_array();
  j.key("scene");
  if (root) {
    JsonOutline outline(j);
    walk_scene(*root, OutlineForm::json, outline);
  } else {
    j.null();
  }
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

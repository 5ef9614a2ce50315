// What the outline of a host scene says about each node, drawable and statelet, told once:
// each fact with its name and value (the JSON outline) and the words the text outline reads
// it with. The outlines only lay the facts out (scene_outline.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class sglDrawable;
class sglNode;
class sglStatelet;

using FactValue = std::variant<bool, long long, double, std::string, std::vector<double>>;

struct Fact {
  const char* key;  // its name in the JSON outline
  FactValue value;
  // The words of the text outline for it, with the separator before them; empty when the
  // text outline leaves it out.
  std::string text;
};

// Which outline a description is for: the words of the text outline are made only for it.
enum class OutlineForm { text, json };

// A host object: its kind (the host class name) and its facts, in order.
struct Description {
  const char* kind;
  std::vector<Fact> facts;
};

// The host class name of a node or drawable, as the outlines name it.
const char* node_kind(const sglNode& node);
const char* drawable_kind(const sglDrawable& drawable);

Description describe_node(const sglNode& node, OutlineForm form);
// A drawable without its statelets (see StateDescription).
Description describe_drawable(const sglDrawable& drawable, OutlineForm form);
Description describe_statelet(const sglStatelet& statelet, OutlineForm form);

// A drawable's render state: none at all (no state element), or its statelets in order, a
// missing statelet as nothing.
using StateDescription = std::optional<std::vector<std::optional<Description>>>;
StateDescription describe_state(const sglDrawable& drawable, OutlineForm form);

// What the walk of a scene meets, in order: each node (with what it holds: drawables of a
// geode, children of a group, nothing else), each drawable of a geode, the end of each node.
class SceneVisitor {
 public:
  enum class Holds { nothing, drawables, children };
  virtual ~SceneVisitor() = default;
  // `count`: how many drawables or children the host says the node has.
  virtual void begin_node(const Description& node, Holds holds, std::size_t count, int depth) = 0;
  virtual void drawable(const Description& drawable, const StateDescription& state, int depth) = 0;
  virtual void end_node(Holds holds) = 0;
};

// Walks the scene below `root` (depth 0) depth first; missing children and drawables are
// left out.
void walk_scene(const sglNode& root, OutlineForm form, SceneVisitor& visitor);

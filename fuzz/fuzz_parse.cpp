// libFuzzer target: any bytes through the parser kit's load-from-memory path, then a walk over
// what it made. Built with -fsanitize=fuzzer when PEL_FUZZ is on, else with replay_main.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz_target.h"
#include "vrml97/vrml97.h"

namespace {

// Reads every field of every node once. Iterative: chains through Script fields or Collision
// proxies are not bounded in depth the way scene-graph children are.
size_t visit_all(const vrml97::SceneGraph& g) {
  static const char* const kFields[] = {
      "children",      "translation", "rotation",    "scale",        "scaleOrientation",
      "center",        "coord",       "coordIndex",  "point",        "vector",
      "color",         "colorIndex",  "image",       "url",          "range",
      "level",         "choice",      "whichChoice", "diffuseColor", "transparency",
      "solid",         "ccw",         "size",        "radius",       "height",
      "cycleInterval", "string",      "info",        "title",        "texCoord",
      "normal",        "proxy"};
  size_t sink = 0;
  std::unordered_set<const vrml97::Node*> seen;
  std::vector<const vrml97::Node*> todo(g.rootNodes().begin(), g.rootNodes().end());
  while (!todo.empty()) {
    const vrml97::Node* n = todo.back();
    todo.pop_back();
    if (!seen.insert(n).second) continue;
    sink += n->typeName().size() + n->defName().size() + n->sourceFile().size();
    for (const char* f : kFields) {
      if (!n->fieldType(f)) continue;
      sink += n->getFloats(f).size() + n->getInt32s(f).size() + n->getStrings(f).size() +
              n->getTimes(f).size() + static_cast<size_t>(n->getBool(f)) +
              static_cast<size_t>(n->getInt32(f)) + static_cast<size_t>(n->getFloat(f) != 0) +
              static_cast<size_t>(n->getTime(f) != 0);
      for (const vrml97::Node* c : n->getNodes(f)) todo.push_back(c);
    }
    sink += static_cast<size_t>(n->localMatrix()[12] != 0);
    for (const vrml97::Node* c : n->children()) todo.push_back(c);
    sink += n->firstChildOfType("Shape") != nullptr;
  }
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrml97::SceneGraph g;
  // A folder that does not exist: relative Inline and EXTERNPROTO urls find nothing.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t sink = 0;
  if (const vrml97::LoadResult r = g.loadFromMemory(text, "/nonexistent-fuzz-folder/input.wrl")) {
    sink += visit_all(g);
  } else {
    sink += r.token.size() + r.line_text.size() + r.message.size() + static_cast<size_t>(r.line) +
            static_cast<size_t>(r.offset);
  }
  for (const vrml97::Warning& w : g.warnings()) sink += w.message.size();
  volatile size_t keep = sink;
  (void)keep;
  return 0;
}

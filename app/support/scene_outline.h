// The outline of a host scene graph that `pelvrml import` prints: one line per node (kind,
// name, what it holds), each geode's drawables with their primitive type, triangle count
// and statelets; or the same as JSON.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sgl_bound.h"

class sglNode;

// One host log message as the module wrote it.
struct LogMessage {
  int level = 0;
  std::string text;
};

// Counts over the whole scene. Nodes and drawables count once per place in the tree (a
// shared node as often as it is reached); textures and materials count distinct objects.
struct SceneSummary {
  std::size_t nodes = 0;
  std::size_t geodes = 0;
  std::size_t drawables = 0;
  std::size_t triangles = 0;
  std::map<std::string, std::size_t> node_kinds;  // host class name -> count
  std::map<std::string, std::size_t> drawable_kinds;
  std::size_t textures = 0;
  std::size_t materials = 0;
  sglBoxBound bounds;  // of what is drawn, in host units; empty when nothing is
};

SceneSummary summarize_scene(const sglNode* root);

// The summary `pelvrml import` prints by default: nodes by kind, drawables by kind,
// triangles, textures, materials and the scene's bounds, one line each. A null root gives
// the single line "no scene".
std::string summary_text(const sglNode* root);

// The text outline, two spaces of indentation per level, ending with a summary line.
// A null root gives the single line "no scene".
std::string outline_text(const sglNode* root);

// {"file": ..., "log": [{"level", "text"}...], "scene": node or null, "summary": {...}}
std::string outline_json(const std::string& file, const sglNode* root,
                         const std::vector<LogMessage>& log);

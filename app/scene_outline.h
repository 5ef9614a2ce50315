// The outline of a host scene graph that `pelvrml import` prints: one line per node (kind,
// name, what it holds), each geode's drawables with their primitive type, triangle count
// and statelets; or the same as JSON.
#pragma once

#include <string>
#include <vector>

class sglNode;

// One host log message as the module wrote it.
struct LogMessage {
  int level = 0;
  std::string text;
};

// Counts over the whole scene.
struct SceneSummary {
  std::size_t nodes = 0;
  std::size_t geodes = 0;
  std::size_t drawables = 0;
  std::size_t triangles = 0;
};

SceneSummary summarize_scene(const sglNode* root);

// The text outline, two spaces of indentation per level, ending with a summary line.
// A null root gives the single line "no scene".
std::string outline_text(const sglNode* root);

// {"file": ..., "log": [{"level", "text"}...], "scene": node or null, "summary": {...}}
std::string outline_json(const std::string& file, const sglNode* root,
                         const std::vector<LogMessage>& log);

// What pelvrml learns about an imported world beside the host scene graph: its background
// colours. The module's parse tree is the module's alone: pelvrml reads the world once more
// with its own copy of the parser kit, and only when the import met a Background.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

class sglNode;

struct WorldRecord {
  bool has_background = false;
  float sky_top[3] = {0.0f, 0.0f, 0.0f};   // the first sky colour
  float sky_foot[3] = {0.0f, 0.0f, 0.0f};  // the last sky colour (at the horizon)
};

// A colour component of the world (0 to 1) as a byte, rounded; values outside are clamped.
inline std::uint8_t color_byte(float v) {
  return static_cast<std::uint8_t>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : std::lround(v * 255.0f));
}

class WorldRecorder {
 public:
  // `world_file`: the name handed to the importer, resolved as the importer resolves it (as
  // given, then through the data search path).
  explicit WorldRecorder(const std::string& world_file);

  // The host node callback ("wrl"): notes a Background's parse event, accepts every node. The
  // node it is given belongs to the module and is never looked at.
  static bool on_node(sglNode* node, void* source_node, std::string& event, void* self);

  // The first Background of the world in the order the importer walks it, read on the first
  // call after an import that met one.
  const WorldRecord& record();

 private:
  std::string m_world_file;
  bool m_background_met = false;
  bool m_read = false;
  WorldRecord m_record;
};

// What pelvrml learns about an imported world through the host's node callback: the image
// file each host texture was read from, and the world's background colours.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class sglGeode;
class sglNode;
class sglTexture;
namespace vrml97 {
class Node;
}

struct WorldRecord {
  std::map<const sglTexture*, std::string> texture_files;
  bool has_background = false;
  float sky_top[3] = {0.0f, 0.0f, 0.0f};   // the first sky colour
  float sky_foot[3] = {0.0f, 0.0f, 0.0f};  // the last sky colour (at the horizon)
};

// A colour component of the world (0 to 1) as a byte, rounded; values outside are clamped.
inline std::uint8_t color_byte(float v) {
  return static_cast<std::uint8_t>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f + 0.5f));
}

class WorldRecorder {
 public:
  // `world_file`: the name handed to the importer; image urls are resolved like the
  // importer resolves them (as given, through the data search path, then beside the world).
  explicit WorldRecorder(const std::string& world_file);

  // The host node callback ("wrl"): records, accepts every node.
  static bool on_node(sglNode* node, void* source_node, std::string& event, void* self);

  const WorldRecord& record() const { return m_record; }

 private:
  void on_geode(const sglGeode& geode, const vrml97::Node& shape);
  void on_background(const vrml97::Node& background);
  std::string image_file(const vrml97::Node& image_texture) const;

  std::string m_directory;
  WorldRecord m_record;
  std::map<const sglGeode*, unsigned int> m_drawables_seen;
};

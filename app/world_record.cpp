/*
 * Gathers, while a world is imported, the image files behind its textures and its sky colours.
 * on_node passes a geode's creation to on_geode and a parsed Background to on_background, and both
 * fill m_record. The parse node supplies urls and colours, the host node the textures they belong
 * to.
 */
#include "world_record.h"

#include <cstdio>
#include <cstring>

#include "PelSG.h"
#include "vrml97/vrml97.h"

namespace {

// Whether the file starts like a PNG or a JPEG image, the two kinds the importer reads.
bool looks_like_image(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Three bytes are enough to tell a JPEG; a PNG needs all four.
  if (n < 3) return false;
  const bool png = n == 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  return png || jpeg;
}

const sglTexture* texture_of(const sglDrawable& d) {
  const sglDrawable::StateElement* state = d.getState(0);
  if (!state) return nullptr;
  for (const sglStatelet* s : state->getStatelets())
    if (const auto* t = dynamic_cast<const sglTexture*>(s)) return t;
  return nullptr;
}

}  // namespace

WorldRecorder::WorldRecorder(const std::string& world_file) {
  std::string found = world_file;
  if (!sglDataLoader::findFile(world_file, nullptr, found)) found = world_file;
  m_directory = sglDataLoader::extractDirectoryFromPath(found);
}

bool WorldRecorder::on_node(sglNode* node, void* source_node, std::string& event, void* self) {
  auto* recorder = static_cast<WorldRecorder*>(self);
  const auto* source = static_cast<const vrml97::Node*>(source_node);
  if (!recorder || !source) return true;
  if (event == "onCreate:sglGeode") {
    if (const auto* geode = dynamic_cast<const sglGeode*>(node)) recorder->on_geode(*geode, *source);
  } else if (event == "onParse:Background" && !recorder->m_record.has_background) {
    recorder->on_background(*source);
  }
  return true;
}

void WorldRecorder::on_geode(const sglGeode& geode, const vrml97::Node& shape) {
  // The drawables added since the geode's last event are this Shape's.
  unsigned int& seen = m_drawables_seen[&geode];
  const unsigned int first_new = seen;
  // Moved on before the return below, so that the drawables of a Shape without an ImageTexture are
  // not credited to a later Shape. With 2 seen and 3 present, only index 2 is new.
  seen = geode.getNumGeometries();
  const vrml97::Node* appearance = shape.firstChildOfType("Appearance");
  const vrml97::Node* image = appearance ? appearance->firstChildOfType("ImageTexture") : nullptr;
  if (!image) return;
  for (unsigned int i = first_new; i < geode.getNumGeometries(); ++i) {
    const sglDrawable* d = geode.getGeometry(i);
    const sglTexture* t = d ? texture_of(*d) : nullptr;
    // A texture shared by several drawables keeps the file found first.
    if (!t || m_record.texture_files.count(t)) continue;
    const std::string file = image_file(*image);
    if (!file.empty()) m_record.texture_files[t] = file;
  }
}

void WorldRecorder::on_background(const vrml97::Node& background) {
  const auto sky = background.getFloats("skyColor");
  // Without one full colour has_background stays false, and a later Background can still fill the
  // record.
  if (sky.size() < 3) return;
  m_record.has_background = true;
  std::memcpy(m_record.sky_top, sky.data(), sizeof m_record.sky_top);
  // Nine floats are three colours, so the last starts at (3 - 1) * 3 = 6. The whole-number
  // division ignores an incomplete colour at the end.
  std::memcpy(m_record.sky_foot, sky.data() + (sky.size() / 3 - 1) * 3, sizeof m_record.sky_foot);
}

std::string WorldRecorder::image_file(const vrml97::Node& image_texture) const {
  // The urls are tried in order, and one that is not found or is neither PNG nor JPEG gives way to
  // the next.
  for (const std::string& url : image_texture.getStrings("url")) {
    std::string found;
    if (!sglDataLoader::findFile(url, nullptr, found) &&
        !sglDataLoader::findFile(url, m_directory.c_str(), found))
      continue;
    if (looks_like_image(found)) return found;
  }
  return "";
}

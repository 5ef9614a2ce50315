// The image file behind each texture of an imported scene, for the document's
// "Texture.Map.Path": the file the importer read it from (as the node callback saw it, or as
// the texture's name gives it). A texture made from a PixelTexture's values has no file; the
// export writes its pixels itself.
#pragma once

#include <string>

#include "world_record.h"

class sglTexture2D;

class TextureFiles {
 public:
  explicit TextureFiles(const WorldRecord& world) : m_world(world) {}

  // "" when the texture has no source file.
  std::string path_for(const sglTexture2D& texture) const;

 private:
  const WorldRecord& m_world;
};

// The image file behind each texture of an imported scene, for the document's
// "Texture.Map.Path": the file the importer read it from (the importer names a texture after
// its file). A texture made from a PixelTexture's values has no file; the export writes its
// pixels itself.
#pragma once

#include <string>

class sglTexture2D;

class TextureFiles {
 public:
  // "" when the texture has no source file.
  std::string path_for(const sglTexture2D& texture) const;
};

// The image file behind each texture of an imported scene, for the document's
// "Texture.Map.Path": the file the importer read it from (the importer names a texture after
// its file), or, for a texture made from a PixelTexture's values, a PNG of its pixels in a
// temporary folder that lives as long as this object.
#pragma once

#include <map>
#include <string>
#include <vector>

class sglTexture2D;

class TextureFiles {
 public:
  TextureFiles() = default;
  ~TextureFiles();
  TextureFiles(const TextureFiles&) = delete;
  TextureFiles& operator=(const TextureFiles&) = delete;

  // "" when the texture has neither a source file nor pixels, or the PNG cannot be written.
  std::string path_for(const sglTexture2D& texture);

 private:
  bool make_folder();

  std::map<const sglTexture2D*, std::string> m_written;
  std::string m_folder;
  std::vector<std::string> m_files;
};

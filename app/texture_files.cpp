#include "texture_files.h"

#include <sys/stat.h>

#include "PelSG.h"

std::string TextureFiles::path_for(const sglTexture2D& texture) const {
  if (const auto it = m_world.texture_files.find(&texture); it != m_world.texture_files.end())
    return it->second;
  // The importer also names an image texture after the file it read.
  struct stat st;
  if (!texture.getName().empty() && stat(texture.getName().c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return texture.getName();
  return "";
}
